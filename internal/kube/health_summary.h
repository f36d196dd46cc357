// Assembly of the cluster health summary from already-read node, pod, claim and event lists.
#pragma once

#include <deque>
#include <string>

#include "base/json.h"
#include "kube/records.h"

namespace kube {

// HealthSummaryBuilder counts and names problems one item at a time, so that a list read as it
// arrives needs no document. Each section has its own state: the four lists may be added to
// from four threads at once, one list per thread.
class HealthSummaryBuilder final {
  public:
    void addNode(const base::json::value& node);
    void addPod(const base::json::value& pod);
    void addPVC(const base::json::value& pvc);
    void addWarningEvent(base::json::value event);
    // clear* empties a section: its list failed, or starts over.
    void clearNodes();
    void clearPods();
    void clearPVCs();
    void clearWarnings();
    // summary assembles the sections as buildHealthSummary describes.
    ClusterHealthSummary summary() const;

  private:
    ClusterHealthSummary m_nodes, m_pods, m_pvcs;
    std::deque<base::json::value> m_lastWarnings;  // the last ten, oldest first
};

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
