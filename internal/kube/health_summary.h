// Assembly of the cluster health summary from already-read node, pod, claim and event lists.
#pragma once

#include <string>

#include "core/json.h"
#include "kube/records.h"

namespace kube {

// buildHealthSummary counts and names problems in the lists' items (each list's "items"
// array); a nullptr list failed and leaves its section zero or empty. Problem lists hold at
// most 5 entries per kind, RecentWarnings the last 10 events of the list, last one first.
ClusterHealthSummary buildHealthSummary(const core::json::array* nodes,
                                        const core::json::array* pods,
                                        const core::json::array* pvcs,
                                        const core::json::array* warningEvents);

// warningEventLine is "%s %s/%s: %s": the event's lastTimestamp in the local zone (the zero
// time 0001-01-01T00:00:00Z when absent), the involved object's kind and name, the message.
std::string warningEventLine(const core::json::object& event);

}  // namespace kube
