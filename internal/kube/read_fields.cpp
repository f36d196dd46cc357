// The one table of the members each status rule, details line and summary reads.
#include "kube/read_fields.h"

#include <map>

namespace kube {

namespace {

using Paths = std::initializer_list<std::initializer_list<std::string_view>>;

// kReads lists, per reader, the member paths it reads; every item reader also reads the name.
// A path through an array names the members of its elements. Keep it in step with
// extractStatus, podDetailLine, buildHealthSummary and podUsageTexts.
const struct {
    // Matched as exact text. The resource type passed to statusFields is looked up here, while
    // podRowFields, healthFields and podMetricsFields pick their rows by literal, so renaming a
    // row means changing that literal too.
    const char* reader;
    Paths paths;
} kReads[] = {
    {"pods", {{"status", "phase"}}},
    {"persistentvolumeclaims", {{"status", "phase"}}},
    {"jobs", {{"status", "succeeded"}, {"status", "active"}, {"status", "failed"}}},
    {"nodes", {{"status", "conditions", "type"}, {"status", "conditions", "status"}}},
    {"daemonsets", {{"status", "desiredNumberScheduled"}, {"status", "numberReady"}}},
    {"deployments", {{"status", "readyReplicas"}, {"spec", "replicas"}}},
    {"replicasets", {{"status", "readyReplicas"}, {"spec", "replicas"}}},
    {"statefulsets", {{"status", "readyReplicas"}, {"spec", "replicas"}}},
    {"pod details",
     {{"spec", "nodeName"},
      {"status", "containerStatuses", "restartCount"},
      {"status", "qosClass"},
      {"spec", "containers", "resources", "requests"},
      {"spec", "containers", "resources", "limits"}}},
    {"health nodes", {{"status", "conditions", "type"}, {"status", "conditions", "status"}}},
    {"health pods", {{"metadata", "namespace"}, {"status", "phase"}}},
    {"health claims", {{"metadata", "namespace"}, {"status", "phase"}}},
    {"health events",
     {{"lastTimestamp"}, {"involvedObject", "kind"}, {"involvedObject", "name"}, {"message"}}},
    // Of a whole document, not of its items.
    {"pod metrics",
     {{"items", "metadata", "name"},
      {"items", "containers", "usage", "cpu"},
      {"items", "containers", "usage", "memory"}}},
};

// Gathers the paths of every row whose reader is among readers into one JsonFields. A reader with
// no row adds nothing and raises no error, so a misspelt literal leaves just the object name.
base::JsonFields fieldsOf(std::initializer_list<const char*> readers, bool withName = true) {
    base::JsonFields f;
    if (withName) f.add({"metadata", "name"});
    // Wrapping one side in a string_view makes the test below compare text; two const char* would
    // compare addresses.
    for (const char* r : readers)
        for (const auto& entry : kReads)
            if (std::string_view(entry.reader) == r)
                for (const auto& path : entry.paths) f.add(path);
    return f;
}

}  // namespace

const base::JsonFields& statusFields(const std::string& resourceType) {
    // Built once, on the first call, and never deleted, so the references handed out stay valid
    // even while other statics are destroyed at exit.
    static const auto* byType = [] {
        auto* m = new std::map<std::string, base::JsonFields, std::less<>>();
        for (const auto& entry : kReads) m->emplace(entry.reader, fieldsOf({entry.reader}));
        return m;
    }();
    static const base::JsonFields nameOnly = fieldsOf({});
    auto it = byType->find(resourceType);
    // The lookup is exact: a type without a row, such as "configmaps", gets the name only, and so
    // would an address like "pods:default".
    return it == byType->end() ? nameOnly : it->second;
}

const base::JsonFields& podRowFields() {
    // Joins the phase from "pods" with the five paths of "pod details", so one pods list can feed
    // both readers.
    static const base::JsonFields f = fieldsOf({"pods", "pod details"});
    return f;
}

const base::JsonFields& healthFields(HealthList list) {
    static const base::JsonFields nodes = fieldsOf({"health nodes"});
    static const base::JsonFields pods = fieldsOf({"health pods"});
    static const base::JsonFields claims = fieldsOf({"health claims"});
    static const base::JsonFields events = fieldsOf({"health events"});
    // Without a default label, compilers can warn about an enumerator that has no case.
    // WarningEvents leaves the switch for the final return, which gives every path a value.
    switch (list) {
        case HealthList::Nodes:
            return nodes;
        case HealthList::Pods:
            return pods;
        case HealthList::Claims:
            return claims;
        case HealthList::WarningEvents:
            break;
    }
    return events;
}

const base::JsonFields& podMetricsFields() {
    // These paths start at the document's root, hence no top-level name; pod names come through
    // items.
    static const base::JsonFields f = fieldsOf({"pod metrics"}, false);
    return f;
}

}  // namespace kube
