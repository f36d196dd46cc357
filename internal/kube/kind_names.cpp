// Kind names of plural resource names.
#include "kube/kind_names.h"

#include <cctype>
#include <map>

namespace kube {

namespace {

// Turns a plural resource name into a kind in two stages: an exact lookup in the table held here,
// then, on a miss, a pass that upper-cases word starts in a copy of the input. The table is a
// function-local static, built on the first call and only read afterwards, so concurrent callers
// need no lock. A miss is not an error: "Pods" differs in case from the key "pods", falls through
// to the second stage and comes back unchanged.
const std::map<std::string, std::string>& knownKinds() {
    static const std::map<std::string, std::string> kinds = {
        {"jobs", "Job"},
        {"pods", "Pod"},
        {"nodes", "Node"},
        {"roles", "Role"},
        {"secrets", "Secret"},
        {"cronjobs", "CronJob"},
        {"services", "Service"},
        {"ingresses", "Ingress"},
        {"configmaps", "ConfigMap"},
        {"daemonsets", "DaemonSet"},
        {"namespaces", "Namespace"},
        {"deployments", "Deployment"},
        {"replicasets", "ReplicaSet"},
        {"clusterroles", "ClusterRole"},
        {"rolebindings", "RoleBinding"},
        {"statefulsets", "StatefulSet"},
        {"networkpolicies", "NetworkPolicy"},
        {"serviceaccounts", "ServiceAccount"},
        {"persistentvolumes", "PersistentVolume"},
        {"clusterrolebindings", "ClusterRoleBinding"},
        {"persistentvolumeclaims", "PersistentVolumeClaim"},
    };
    return kinds;
}

bool isWordByte(unsigned char c) {
    // Bytes of multi-byte characters count as word bytes; only ASCII letters change case.
    return std::isalnum(c) != 0 || c == '_' || c >= 0x80;
}

}  // namespace

std::string deriveKindFromResource(const std::string& resource) {
    auto it = knownKinds().find(resource);
    if (it != knownKinds().end()) return it->second;
    std::string out = resource;
    bool atWordStart = true;
    for (auto& ch : out) {
        auto c = static_cast<unsigned char>(ch);
        if (!isWordByte(c)) {
            atWordStart = true;
            continue;
        }
        // Digits and underscores pass through toupper unchanged but still end the word start, so
        // "my-2nd_thing" gives "My-2nd_thing".
        if (atWordStart && c < 0x80) ch = static_cast<char>(std::toupper(c));
        atWordStart = false;
    }
    return out;
}

}  // namespace kube
