// Assembly of the cluster health summary from already-read node, pod, claim and event lists.
#pragma once

#include <string>

#include "base/json.h"
#include "kube/records.h"

namespace kube {

// buildHealthSummary counts and names problems in the lists' items (each list's "items"
// array); a nullptr list failed and leaves its section zero or empty. Problem lists hold at
// most 5 entries per kind, RecentWarnings the last 10 events of the list, last one first.
ClusterHealthSummary buildHealthSummary(const base::json::array* nodes,
                                        const base::json::array* pods,
                                        const base::json::array* pvcs,
                                        const base::json::array* warningEvents);

// warningEventLine is "%s %s/%s: %s": the event's lastTimestamp in the local zone (the zero
// time 0001-01-01T00:00:00Z when absent), the involved object's kind and name, the message.
std::string warningEventLine(const base::json::object& event);

}  // namespace kube
