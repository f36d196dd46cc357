// Per-type detail facts and the quality-of-service rule.
#include "kube/object_details.h"

#include <algorithm>
#include <vector>

#include "base/textfmt.h"
#include "kube/object_fields.h"

namespace kube {

namespace json = base::json;

namespace {

// textOf returns the string at path, or "" when absent or not a string.
std::string textOf(const json::object& obj, std::initializer_list<std::string_view> path) {
    return nestedString(obj, path);
}

// Leaves the fact out for an empty value, so a missing field and an empty string look the same to
// the reader of the map.
void putWhenSet(StringMap& out, const std::string& fact, const std::string& value) {
    if (!value.empty()) out[fact] = value;
}

// sortedPairs writes "k=v" for each entry, sorted, joined with ", "; nothing when a value is not
// a text or the map is empty.
std::optional<std::string> sortedPairs(const json::object* m) {
    if (m == nullptr || m->empty()) return std::nullopt;
    std::vector<std::string> pairs;
    for (const auto& kv : *m) {
        // One value of another type drops the whole fact rather than showing a partial list.
        if (!kv.value().is_string()) return std::nullopt;
        pairs.push_back(std::string(kv.key()) + "=" + std::string(kv.value().get_string()));
    }
    // Sorting the finished pairs makes the text independent of the order of keys in the JSON:
    // {"b":"2","a":"1"} gives "a=1, b=2".
    std::sort(pairs.begin(), pairs.end());
    return base::join(pairs, ", ");
}

// joinedTexts joins a list of texts with ", "; nothing when the list is empty or holds another
// type.
std::optional<std::string> joinedTexts(const json::array* a) {
    if (a == nullptr || a->empty()) return std::nullopt;
    std::string out;
    bool first = true;
    for (const auto& v : *a) {
        if (!v.is_string()) return std::nullopt;
        if (!first) out += ", ";
        out += std::string(v.get_string());
        first = false;
    }
    return out;
}

// Counterpart of putWhenSet for the helpers that return nothing for unusable input; a present
// value is written as it is.
void putOptional(StringMap& out, const std::string& fact, const std::optional<std::string>& v) {
    if (v) out[fact] = *v;
}

// Writes every listed fact, even when its field is absent, because nestedIntString then yields
// "0". A deployment whose status lacks readyReplicas thus shows ready as "0", unlike the text
// facts, which disappear. Each path has exactly two levels, such as spec and replicas.
void putInts(
    StringMap& out, const json::object& obj,
    std::initializer_list<std::pair<const char*, std::pair<const char*, const char*>>> facts) {
    for (const auto& [fact, path] : facts)
        out[fact] = nestedIntString(obj, {path.first, path.second});
}

// Reports only how many entries the top-level data object has, never their names or values, which
// keeps secret contents out of the details. Three entries give "3 keys"; a missing or empty object
// gives no fact.
void dataKeys(StringMap& out, const json::object& obj) {
    const json::object* data = nestedObject(obj, {"data"});
    if (data != nullptr && !data->empty()) out["dataKeys"] = std::to_string(data->size()) + " keys";
}

// Collects the facts of a service. The text, selector and external IP helpers each decide on their
// own whether a fact is usable, so one malformed field does not affect the others.
void serviceFacts(StringMap& out, const json::object& obj) {
    putWhenSet(out, "type", textOf(obj, {"spec", "type"}));
    putWhenSet(out, "clusterIP", textOf(obj, {"spec", "clusterIP"}));
    putOptional(out, "selector", sortedPairs(nestedObject(obj, {"spec", "selector"})));
    if (const json::array* ports = nestedArray(obj, {"spec", "ports"}); ports && !ports->empty()) {
        std::string text;
        bool first = true;
        for (const auto& p : *ports) {
            // Elements that are not objects are passed over before the separator is added, so they
            // leave no stray comma.
            if (!p.is_object()) continue;
            const auto& po = p.get_object();
            // The target port may be a number or a name, so each part goes through plainText
            // instead of a string read. A missing key and an explicit null both show as "<nil>".
            auto field = [&](const char* key) {
                const json::value* v = po.if_contains(key);
                return v == nullptr ? std::string("<nil>") : plainText(*v);
            };
            if (!first) text += ", ";
            // Port 80 with target port "http" and protocol "TCP" becomes "80:http/TCP".
            text += field("port") + ":" + field("targetPort") + "/" + field("protocol");
            first = false;
        }
        out["ports"] = text;
    }
    putOptional(out, "externalIPs", joinedTexts(nestedArray(obj, {"spec", "externalIPs"})));
}

// Gathers hosts from the rules and from the TLS entries into separate facts, keeping document
// order and duplicates. Entries of an unexpected type are skipped one by one, so the remaining
// hosts are still listed.
void ingressFacts(StringMap& out, const json::object& obj) {
    std::vector<std::string> hosts;
    if (const json::array* rules = nestedArray(obj, {"spec", "rules"})) {
        for (const auto& r : *rules) {
            if (!r.is_object()) continue;
            const json::value* h = r.get_object().if_contains("host");
            // A rule without a host, or with an empty one, adds nothing to the list.
            if (h && h->is_string() && !h->get_string().empty())
                hosts.emplace_back(h->get_string());
        }
    }
    std::vector<std::string> tlsHosts;
    if (const json::array* tls = nestedArray(obj, {"spec", "tls"})) {
        for (const auto& t : *tls) {
            if (!t.is_object()) continue;
            const json::value* hs = t.get_object().if_contains("hosts");
            if (hs == nullptr || !hs->is_array()) continue;
            for (const auto& h : hs->get_array())
                if (h.is_string()) tlsHosts.emplace_back(h.get_string());
        }
    }
    if (!hosts.empty()) out["hosts"] = base::join(hosts, ", ");
    if (!tlsHosts.empty()) out["tlsHosts"] = base::join(tlsHosts, ", ");
    const json::object* svc = nestedObject(obj, {"spec", "defaultBackend", "service"});
    // Only a default backend that refers to a service with a name gives this fact.
    if (svc != nullptr && !svc->empty()) putWhenSet(out, "defaultBackend", textOf(*svc, {"name"}));
}

}  // namespace

// Picks the text form by the kind of the JSON value. Strings come back without quotes, so this is
// for display and cannot be parsed back: the string "true" and the boolean true give the same
// text.
std::string plainText(const json::value& v) {
    switch (v.kind()) {
        case json::kind::string:
            return std::string(v.get_string());
        case json::kind::null:
            return "<nil>";
        case json::kind::int64:
            return std::to_string(v.get_int64());
        case json::kind::uint64:
            return std::to_string(v.get_uint64());
        case json::kind::bool_:
            return v.get_bool() ? "true" : "false";
        default:
            // Objects, arrays and floating-point numbers end up here.
            return base::writeJson(v);
    }
}

std::string nestedIntString(const json::object& obj, std::initializer_list<std::string_view> path) {
    const json::value* v = nestedValue(obj, path);
    if (v == nullptr) return "0";
    // Signed and unsigned integers are held as different kinds, so both need a test; the unsigned
    // branch also prints values above the int64 maximum in full.
    if (v->is_int64()) return std::to_string(v->get_int64());
    if (v->is_uint64()) return std::to_string(v->get_uint64());
    return "0";
}

// Selects the facts by comparing the type name exactly, case included. Integer facts are always
// written for a matching type, while text, pair and list facts appear only when they have content.
// A new type needs its own branch here, otherwise the map stays empty.
StringMap extractResourceDetails(const std::string& t, const json::object& obj) {
    StringMap out;
    if (t == "jobs") {
        putInts(out, obj,
                {{"completions", {"spec", "completions"}},
                 {"parallelism", {"spec", "parallelism"}},
                 {"active", {"status", "active"}},
                 {"succeeded", {"status", "succeeded"}},
                 {"failed", {"status", "failed"}}});
    } else if (t == "secrets") {
        dataKeys(out, obj);
        putWhenSet(out, "type", textOf(obj, {"type"}));
    } else if (t == "configmaps") {
        dataKeys(out, obj);
    } else if (t == "cronjobs") {
        putWhenSet(out, "schedule", textOf(obj, {"spec", "schedule"}));
        const json::value* suspend = nestedValue(obj, {"spec", "suspend"});
        // The fact is present only for a suspended job; false and missing both leave it out.
        if (suspend && suspend->is_bool() && suspend->get_bool()) out["suspend"] = "true";
        const json::array* active = nestedArray(obj, {"status", "active"});
        // For cron jobs status.active is a list, so the fact is its length; for jobs the field of
        // that name is an integer read through putInts.
        if (active && !active->empty()) out["active"] = std::to_string(active->size());
        putWhenSet(out, "lastSchedule", textOf(obj, {"status", "lastScheduleTime"}));
    } else if (t == "services") {
        serviceFacts(out, obj);
    } else if (t == "ingresses") {
        ingressFacts(out, obj);
    } else if (t == "daemonsets") {
        putInts(out, obj,
                {{"desired", {"status", "desiredNumberScheduled"}},
                 {"current", {"status", "currentNumberScheduled"}},
                 {"ready", {"status", "numberReady"}},
                 {"available", {"status", "numberAvailable"}},
                 {"updated", {"status", "updatedNumberScheduled"}}});
    } else if (t == "namespaces") {
        putWhenSet(out, "phase", textOf(obj, {"status", "phase"}));
        putWhenSet(out, "created", textOf(obj, {"metadata", "creationTimestamp"}));
        putOptional(out, "labels", sortedPairs(nestedObject(obj, {"metadata", "labels"})));
    } else if (t == "deployments") {
        // The desired count comes from spec and the others from status, so the two can differ
        // while a rollout is in progress.
        putInts(out, obj,
                {{"desired", {"spec", "replicas"}},
                 {"ready", {"status", "readyReplicas"}},
                 {"updated", {"status", "updatedReplicas"}},
                 {"available", {"status", "availableReplicas"}}});
        putWhenSet(out, "strategy", textOf(obj, {"spec", "strategy", "type"}));
    } else if (t == "replicasets") {
        putInts(out, obj,
                {{"desired", {"spec", "replicas"}},
                 {"ready", {"status", "readyReplicas"}},
                 {"available", {"status", "availableReplicas"}},
                 {"fullyLabeled", {"status", "fullyLabeledReplicas"}}});
    } else if (t == "statefulsets") {
        putInts(out, obj,
                {{"desired", {"spec", "replicas"}},
                 {"ready", {"status", "readyReplicas"}},
                 {"current", {"status", "currentReplicas"}},
                 {"updated", {"status", "updatedReplicas"}}});
    } else if (t == "persistentvolumes") {
        putWhenSet(out, "phase", textOf(obj, {"status", "phase"}));
        putOptional(out, "capacity", sortedPairs(nestedObject(obj, {"spec", "capacity"})));
        putWhenSet(out, "storageClass", textOf(obj, {"spec", "storageClassName"}));
        putOptional(out, "accessModes", joinedTexts(nestedArray(obj, {"spec", "accessModes"})));
    } else if (t == "persistentvolumeclaims") {
        putWhenSet(out, "phase", textOf(obj, {"status", "phase"}));
        // A claim's capacity is read from status, whereas a volume's is read from spec.
        putOptional(out, "capacity", sortedPairs(nestedObject(obj, {"status", "capacity"})));
        putOptional(out, "accessModes", joinedTexts(nestedArray(obj, {"spec", "accessModes"})));
        putWhenSet(out, "storageClass", textOf(obj, {"spec", "storageClassName"}));
    }
    return out;
}

// Scans the regular containers once while keeping two flags: whether anything was requested or
// limited, and whether the compared requests and limits agree. The flags are evaluated only after
// the loop, since a later container can still change the class.
std::string computeQoSClass(const json::object& pod) {
    const json::array* containers = nestedArray(pod, {"spec", "containers"});
    if (containers == nullptr || containers->empty()) return "BestEffort";
    bool anySet = false;
    bool allEqual = true;
    // A shared empty object stands in for missing requests or limits, so the lookups below need no
    // null checks; being static, it outlives the pointers to it.
    static const json::object kEmpty;
    for (const auto& c : *containers) {
        if (!c.is_object()) continue;
        const json::object* req = nestedObject(c.get_object(), {"resources", "requests"});
        const json::object* lim = nestedObject(c.get_object(), {"resources", "limits"});
        if (req == nullptr) req = &kEmpty;
        if (lim == nullptr) lim = &kEmpty;
        // Any entry counts here, not just cpu and memory.
        if (!req->empty() || !lim->empty()) anySet = true;
        for (const char* name : {"cpu", "memory"}) {
            const json::value* r = req->if_contains(name);
            const json::value* l = lim->if_contains(name);
            bool rText = r != nullptr && r->is_string();
            bool lText = l != nullptr && l->is_string();
            if (!rText && !lText) continue;
            // Requests and limits are compared as text. A request of "250m" with a limit of
            // "500m", or with no limit at all, clears the flag, and nothing sets it again.
            if (!rText || !lText || r->get_string() != l->get_string()) allEqual = false;
        }
    }
    // This test must come first, because allEqual is still true when no container sets anything.
    if (!anySet) return "BestEffort";
    return allEqual ? "Guaranteed" : "Burstable";
}

// Builds the summary line from spec and status. A pod that has no node and no container statuses
// yet still gets a complete line, such as "<unassigned> | 0 restarts | BestEffort".
std::string podDetailLine(const json::object& pod) {
    std::string node = nestedString(pod, {"spec", "nodeName"});
    if (node.empty()) node = "<unassigned>";
    std::int64_t restarts = 0;
    if (const json::array* statuses = nestedArray(pod, {"status", "containerStatuses"})) {
        for (const auto& s : *statuses) {
            if (!s.is_object()) continue;
            const json::value* rc = s.get_object().if_contains("restartCount");
            // An entry without an integer count adds nothing, and the other containers are still
            // summed.
            if (rc && rc->is_int64()) restarts += rc->get_int64();
        }
    }
    std::string qos;
    const json::value* q = nestedValue(pod, {"status", "qosClass"});
    // The class reported in the status takes precedence; it is computed from the spec only when
    // that field is missing or not a string.
    if (q && q->is_string())
        qos = std::string(q->get_string());
    else
        qos = computeQoSClass(pod);
    return node + " | " + std::to_string(restarts) + " restarts | " + qos;
}

}  // namespace kube
