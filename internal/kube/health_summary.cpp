// Node readiness, pod and claim phases and the last warning events of a cluster.
#include "kube/health_summary.h"

#include <chrono>

#include "base/timefmt.h"
#include "base/timeparse.h"
#include "kube/object_fields.h"

namespace kube {

namespace json = base::json;

namespace {

// Counts cluster objects by state and names the first few problems, one JSON value at a time. The
// add methods each update one section; summary merges the sections and formats the kept events.
// buildHealthSummary runs the same methods over whole lists. Names stop at a cap while counters go
// on, so a count can exceed the names shown.
constexpr std::int64_t kProblemCap = 5;
constexpr size_t kWarningCap = 10;

// A missing conditions list or a Ready status of Unknown counts as not ready.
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
    // Compared in microseconds before the cast to the clock's duration, since a 64-bit nanosecond
    // count would overflow for a year such as 2300.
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

void HealthSummaryBuilder::addNode(const json::value& v) {
    static const json::object kEmpty;
    // A value that is not an object is read as an empty node: not ready, and named just "node/".
    const json::object& node = v.is_object() ? v.get_object() : kEmpty;
    ++m_nodes.NodesTotal;
    if (nodeReady(node)) {
        ++m_nodes.NodesReady;
    } else if (++m_nodes.NodesNotReady <= kProblemCap) {
        m_nodes.ProblemPods.push_back("node/" + nestedString(node, {"metadata", "name"}));
    }
}

void HealthSummaryBuilder::addPod(const json::value& v) {
    ++m_pods.PodsTotal;
    const json::object* pod = v.if_object();
    // Already in the total, so a non-object value, like a pod in another phase, leaves the total
    // above the sum of the four phase counters.
    if (pod == nullptr) return;
    const std::string phase = nestedString(*pod, {"status", "phase"});
    if (phase == "Pending") {
        // The counter rises before the test: the fifth pending pod is named, the sixth only
        // counted. Failed pods have their own five places.
        if (++m_pods.PodsPending <= kProblemCap) m_pods.ProblemPods.push_back(nsName(*pod));
    } else if (phase == "Running") {
        ++m_pods.PodsRunning;
    } else if (phase == "Succeeded") {
        ++m_pods.PodsSucceeded;
    } else if (phase == "Failed") {
        if (++m_pods.PodsFailed <= kProblemCap) m_pods.ProblemPods.push_back(nsName(*pod));
    }
}

void HealthSummaryBuilder::addPVC(const json::value& v) {
    ++m_pvcs.PVCTotal;
    const json::object* pvc = v.if_object();
    if (pvc == nullptr) return;
    const std::string phase = nestedString(*pvc, {"status", "phase"});
    if (phase == "Bound") {
        ++m_pvcs.PVCBound;
    } else if (phase == "Pending") {
        if (++m_pvcs.PVCPending <= kProblemCap) m_pvcs.ProblemPVCs.push_back(nsName(*pvc));
    }
}

void HealthSummaryBuilder::addWarningEvent(json::value event) {
    m_lastWarnings.push_back(std::move(event));
    // The eleventh event pushes out the oldest, so memory stays bounded on a long stream.
    if (m_lastWarnings.size() > kWarningCap) m_lastWarnings.pop_front();
}

void HealthSummaryBuilder::clearNodes() {
    m_nodes = {};
}
void HealthSummaryBuilder::clearPods() {
    m_pods = {};
}
void HealthSummaryBuilder::clearPVCs() {
    m_pvcs = {};
}
void HealthSummaryBuilder::clearWarnings() {
    m_lastWarnings.clear();
}

ClusterHealthSummary HealthSummaryBuilder::summary() const {
    // The copy brings the node fields; pod and claim fields are carried over one by one, so a new
    // one needs its own line here.
    ClusterHealthSummary s = m_nodes;
    s.PodsTotal = m_pods.PodsTotal;
    s.PodsRunning = m_pods.PodsRunning;
    s.PodsPending = m_pods.PodsPending;
    s.PodsFailed = m_pods.PodsFailed;
    s.PodsSucceeded = m_pods.PodsSucceeded;
    // Appended so that the node names from the copy stay in front.
    s.ProblemPods.insert(s.ProblemPods.end(), m_pods.ProblemPods.begin(), m_pods.ProblemPods.end());
    s.PVCTotal = m_pvcs.PVCTotal;
    s.PVCBound = m_pvcs.PVCBound;
    s.PVCPending = m_pvcs.PVCPending;
    s.ProblemPVCs = m_pvcs.ProblemPVCs;
    static const json::object kEmpty;
    for (auto it = m_lastWarnings.rbegin(); it != m_lastWarnings.rend(); ++it)
        s.RecentWarnings.push_back(warningEventLine(it->is_object() ? it->get_object() : kEmpty));
    return s;
}

ClusterHealthSummary buildHealthSummary(const json::array* nodes, const json::array* pods,
                                        const json::array* pvcs, const json::array* warningEvents) {
    HealthSummaryBuilder b;
    if (nodes != nullptr)
        for (const json::value& v : *nodes) b.addNode(v);
    if (pods != nullptr)
        for (const json::value& v : *pods) b.addPod(v);
    if (pvcs != nullptr)
        for (const json::value& v : *pvcs) b.addPVC(v);
    if (warningEvents != nullptr) {
        // Only the last ten can be shown.
        const size_t n = warningEvents->size();
        // With 25 events this adds indexes 15 to 24. Testing n first keeps the unsigned
        // subtraction from wrapping on short lists.
        for (size_t i = n > kWarningCap ? n - kWarningCap : 0; i < n; ++i)
            b.addWarningEvent((*warningEvents)[i]);
    }
    return b.summary();
}

}  // namespace kube
