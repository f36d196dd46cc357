// Rule checks over already-read pods, claims and nodes: resource findings and scheduling issues.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "kube/records.h"

namespace kube {

// Toleration is one toleration of a pod spec.
struct Toleration {
    std::string Key, Operator, Value, Effect;
};

// Taint is one taint of a node spec.
struct Taint {
    std::string Key, Value, Effect;
};

// canTolerateTaints reports whether the tolerations tolerate every "NoSchedule" and
// "NoExecute" taint (other effects are passed over). All comparisons are exact.
bool canTolerateTaints(const std::vector<Toleration>& tolerations,
                       const std::vector<Taint>& taints);

// tolerationsOf reads spec.tolerations of a pod; taintsOf reads spec.taints of a node.
std::vector<Toleration> tolerationsOf(const base::json::object& pod);
std::vector<Taint> taintsOf(const base::json::object& node);

// resourceInsightsFrom returns the findings for the pods, then the pending claims, in list
// order; a nullptr list failed and contributes nothing.
std::vector<ResourceInsight> resourceInsightsFrom(const base::json::array* pods,
                                                  const base::json::array* pvcs);

// schedulingIssuesFrom explains why each pending pod is not placed on the nodes; a nullptr
// node list counts as a cluster without nodes.
std::vector<SchedulingIssue> schedulingIssuesFrom(const base::json::array* nodes,
                                                  const base::json::array& pendingPods);

}  // namespace kube
