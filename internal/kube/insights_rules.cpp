// Requests, wait reasons, restart counts, claim phases, taints and capacity of a cluster.
#include "kube/insights_rules.h"

#include <algorithm>

#include <fmt/format.h>

#include "kube/object_fields.h"
#include "kube/quantity.h"

namespace kube {

namespace json = base::json;

namespace {

// Checks pods, claims and nodes against fixed rules and returns the findings as records.
// resourceInsightsFrom looks at each pod's spec and status on its own, then at claims.
// schedulingIssuesFrom compares each pending pod with the nodes: tolerationsOf and taintsOf read
// both sides, canTolerateTaints matches them, and summed requests are then tested against
// capacity. The rules are independent, so one pod can yield several findings. List entries that
// are not objects are read as empty ones.
bool failingWaitReason(const std::string& r) {
    return r == "CrashLoopBackOff" || r == "Error" || r == "ImagePullBackOff" ||
           r == "ErrImagePull";
}

}  // namespace

bool canTolerateTaints(const std::vector<Toleration>& tolerations,
                       const std::vector<Taint>& taints) {
    for (const Taint& t : taints) {
        if (t.Effect != "NoSchedule" && t.Effect != "NoExecute") continue;
        // One toleration must match key, effect and value together. An empty key or effect matches
        // any, and Exists skips the value. For the taint dedicated=gpu:NoSchedule, key dedicated
        // with value gpu and no effect matches; value cpu does not, unless the operator is Exists.
        bool tolerated = std::any_of(tolerations.begin(), tolerations.end(), [&](const auto& tol) {
            return (tol.Key.empty() || tol.Key == t.Key) &&
                   (tol.Effect.empty() || tol.Effect == t.Effect) &&
                   (tol.Operator == "Exists" || tol.Value == t.Value);
        });
        if (!tolerated) return false;
    }
    return true;
}

std::vector<Toleration> tolerationsOf(const json::object& pod) {
    std::vector<Toleration> out;
    if (const json::array* arr = nestedArray(pod, {"spec", "tolerations"})) {
        for (const json::value& v : *arr) {
            const json::object& o = objectOrEmpty(v);
            // Filled by position, in the order Key, Operator, Value, Effect. The fields are all
            // strings, so a swapped pair would still compile.
            out.push_back({nestedString(o, {"key"}), nestedString(o, {"operator"}),
                           nestedString(o, {"value"}), nestedString(o, {"effect"})});
        }
    }
    return out;
}

std::vector<Taint> taintsOf(const json::object& node) {
    std::vector<Taint> out;
    if (const json::array* arr = nestedArray(node, {"spec", "taints"})) {
        for (const json::value& v : *arr) {
            const json::object& o = objectOrEmpty(v);
            // Taint has no operator, so the value comes second here. An entry without an effect is
            // kept but passed over by canTolerateTaints.
            out.push_back({nestedString(o, {"key"}), nestedString(o, {"value"}),
                           nestedString(o, {"effect"})});
        }
    }
    return out;
}

std::vector<ResourceInsight> resourceInsightsFrom(const json::array* pods,
                                                  const json::array* pvcs) {
    std::vector<ResourceInsight> out;
    if (pods != nullptr) {
        for (const json::value& v : *pods) {
            const json::object& pod = objectOrEmpty(v);
            const std::string name = nestedString(pod, {"metadata", "name"});
            const std::string ns = nestedString(pod, {"metadata", "namespace"});
            auto add = [&](const char* severity, std::string msg) {
                out.push_back({severity, "Pod", name, ns, std::move(msg)});
            };
            if (const json::array* cs = nestedArray(pod, {"spec", "containers"})) {
                for (const json::value& c : *cs) {
                    const json::object& co = objectOrEmpty(c);
                    const json::object* req = nestedObject(co, {"resources", "requests"});
                    // A request for a single resource is enough to pass; limits are not looked at.
                    if (req == nullptr || req->empty()) {
                        add("warning", fmt::format("Container {} has no resource requests",
                                                   nestedString(co, {"name"})));
                    }
                }
            }
            std::int64_t maxRestarts = 0;
            if (const json::array* st = nestedArray(pod, {"status", "containerStatuses"})) {
                for (const json::value& s : *st) {
                    const json::object& so = objectOrEmpty(s);
                    if (nestedObject(so, {"state", "waiting"}) != nullptr) {
                        std::string reason = nestedString(so, {"state", "waiting", "reason"});
                        // Ordinary waits such as ContainerCreating are not reported.
                        if (failingWaitReason(reason)) {
                            add("critical", fmt::format("Container {}: {}",
                                                        nestedString(so, {"name"}), reason));
                        }
                    }
                    // Only the highest count of the pod is kept: 2, 7 and 4 restarts give one
                    // finding with 7, and 5 is the lowest count reported.
                    maxRestarts = std::max(maxRestarts, nestedInt(so, {"restartCount"}));
                }
            }
            if (maxRestarts >= 5)
                add("warning", fmt::format("High restart count: {}", maxRestarts));
        }
    }
    if (pvcs != nullptr) {
        for (const json::value& v : *pvcs) {
            const json::object& pvc = objectOrEmpty(v);
            if (nestedString(pvc, {"status", "phase"}) != "Pending") continue;
            out.push_back({"warning", "PVC", nestedString(pvc, {"metadata", "name"}),
                           nestedString(pvc, {"metadata", "namespace"}),
                           "PVC is pending (unbound)"});
        }
    }
    return out;
}

std::vector<SchedulingIssue> schedulingIssuesFrom(const json::array* nodes,
                                                  const json::array& pendingPods) {
    static const json::array kNoNodes;
    // The static empty array gives the reference something that outlives the statement, and lets
    // the checks below run unchanged without nodes.
    const json::array& nodeList = nodes ? *nodes : kNoNodes;
    std::vector<SchedulingIssue> out;
    for (const json::value& v : pendingPods) {
        const json::object& pod = objectOrEmpty(v);
        const std::string name = nestedString(pod, {"metadata", "name"});
        const std::string ns = nestedString(pod, {"metadata", "namespace"});
        if (const json::array* conds = nestedArray(pod, {"status", "conditions"})) {
            for (const json::value& c : *conds) {
                const json::object& co = objectOrEmpty(c);
                if (nestedString(co, {"type"}) == "PodScheduled" &&
                    nestedString(co, {"status"}) == "False") {
                    out.push_back({name, ns, "scheduling", nestedString(co, {"message"}), ""});
                }
            }
        }
        const std::vector<Toleration> tolerations = tolerationsOf(pod);
        for (const json::value& n : nodeList) {
            const json::object& node = objectOrEmpty(n);
            // One issue per rejecting node: three tainted nodes give three issues, even when a
            // fourth would accept the pod.
            if (!canTolerateTaints(tolerations, taintsOf(node))) {
                out.push_back({name, ns, "taint",
                               fmt::format("Pod cannot tolerate taints on node {}",
                                           nestedString(node, {"metadata", "name"})),
                               "Add tolerations for node taints"});
            }
        }
        std::int64_t cpu = 0, mem = 0;
        if (const json::array* cs = nestedArray(pod, {"spec", "containers"})) {
            for (const json::value& c : *cs) {
                const json::object& co = objectOrEmpty(c);
                // CPU is summed in thousandths of a core and memory in bytes: containers asking
                // 250m and 1 need 1250. A sum that wrapped to a negative number would seem to fit
                // on any node, hence the saturating addition.
                cpu = addSaturating(
                    cpu, milliOrZero(nestedString(co, {"resources", "requests", "cpu"})));
                mem = addSaturating(
                    mem, valueOrZero(nestedString(co, {"resources", "requests", "memory"})));
            }
        }
        // A single node must cover both sums. A pod needing 2 CPUs and 2Gi fits neither a node
        // with 4 CPUs and 1Gi nor one with 1 CPU and 8Gi. The whole allocatable amount is
        // compared, without taking off what other pods request.
        bool fits = std::any_of(nodeList.begin(), nodeList.end(), [&](const json::value& n) {
            const json::object& node = objectOrEmpty(n);
            return milliOrZero(nestedString(node, {"status", "allocatable", "cpu"})) >= cpu &&
                   valueOrZero(nestedString(node, {"status", "allocatable", "memory"})) >= mem;
        });
        // any_of is false for an empty list, so without the second test a failed node list would
        // be reported as lack of capacity.
        if (!fits && !nodeList.empty()) {
            out.push_back({name, ns, "resources",
                           "Pod resource requests exceed available node capacity",
                           "Reduce requests or add nodes"});
        }
    }
    return out;
}

}  // namespace kube
