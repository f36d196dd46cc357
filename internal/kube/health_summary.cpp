// Node readiness, pod and claim phases and the last warning events of a cluster.
#include "kube/health_summary.h"

#include <chrono>

#include "base/timefmt.h"
#include "base/timeparse.h"
#include "kube/object_fields.h"

namespace kube {

namespace json = base::json;

namespace {

constexpr std::int64_t kProblemCap = 5;
constexpr size_t kWarningCap = 10;

bool nodeReady(const json::object& node) {
    const json::array* conds = nestedArray(node, {"status", "conditions"});
    if (conds == nullptr) return false;
    for (const json::value& c : *conds) {
        const json::object* co = c.if_object();
        if (co == nullptr) continue;
        if (nestedString(*co, {"type"}) == "Ready" && nestedString(*co, {"status"}) == "True") {
            return true;
        }
    }
    return false;
}

std::string nsName(const json::object& obj) {
    return nestedString(obj, {"metadata", "namespace"}) + "/" +
           nestedString(obj, {"metadata", "name"});
}

std::string localTimeText(const std::string& stamp) {
    static const std::string kZeroTime = "0001-01-01T00:00:00Z";
    auto t = base::parseRFC3339(stamp);
    if (!t) return kZeroTime;
    // Outside the clock's nanosecond range the local conversion cannot be made.
    using namespace std::chrono;
    const auto lo = time_point_cast<microseconds>(sys_days{year{1678} / 1 / 1});
    const auto hi = time_point_cast<microseconds>(sys_days{year{2262} / 1 / 1});
    if (*t < lo || *t >= hi) return kZeroTime;
    return base::formatRFC3339Local(time_point_cast<system_clock::duration>(*t));
}

}  // namespace

std::string warningEventLine(const json::object& event) {
    return localTimeText(nestedString(event, {"lastTimestamp"})) + " " +
           nestedString(event, {"involvedObject", "kind"}) + "/" +
           nestedString(event, {"involvedObject", "name"}) + ": " +
           nestedString(event, {"message"});
}

ClusterHealthSummary buildHealthSummary(const json::array* nodes, const json::array* pods,
                                        const json::array* pvcs, const json::array* warningEvents) {
    ClusterHealthSummary s;
    if (nodes != nullptr) {
        s.NodesTotal = static_cast<std::int64_t>(nodes->size());
        for (const json::value& v : *nodes) {
            static const json::object kEmpty;
            const json::object& node = v.is_object() ? v.get_object() : kEmpty;
            if (nodeReady(node)) {
                ++s.NodesReady;
            } else if (++s.NodesNotReady <= kProblemCap) {
                s.ProblemPods.push_back("node/" + nestedString(node, {"metadata", "name"}));
            }
        }
    }
    if (pods != nullptr) {
        s.PodsTotal = static_cast<std::int64_t>(pods->size());
        for (const json::value& v : *pods) {
            const json::object* pod = v.if_object();
            if (pod == nullptr) continue;
            const std::string phase = nestedString(*pod, {"status", "phase"});
            if (phase == "Pending") {
                if (++s.PodsPending <= kProblemCap) s.ProblemPods.push_back(nsName(*pod));
            } else if (phase == "Running") {
                ++s.PodsRunning;
            } else if (phase == "Succeeded") {
                ++s.PodsSucceeded;
            } else if (phase == "Failed") {
                if (++s.PodsFailed <= kProblemCap) s.ProblemPods.push_back(nsName(*pod));
            }
        }
    }
    if (pvcs != nullptr) {
        s.PVCTotal = static_cast<std::int64_t>(pvcs->size());
        for (const json::value& v : *pvcs) {
            const json::object* pvc = v.if_object();
            if (pvc == nullptr) continue;
            const std::string phase = nestedString(*pvc, {"status", "phase"});
            if (phase == "Bound") {
                ++s.PVCBound;
            } else if (phase == "Pending") {
                if (++s.PVCPending <= kProblemCap) s.ProblemPVCs.push_back(nsName(*pvc));
            }
        }
    }
    if (warningEvents != nullptr) {
        for (auto it = warningEvents->rbegin();
             it != warningEvents->rend() && s.RecentWarnings.size() < kWarningCap; ++it) {
            static const json::object kEmpty;
            s.RecentWarnings.push_back(
                warningEventLine(it->is_object() ? it->get_object() : kEmpty));
        }
    }
    return s;
}

}  // namespace kube
