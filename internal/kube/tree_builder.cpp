// Owner chains and child listings over ownerReferences, matched by UID.
#include "kube/tree_builder.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/textfmt.h"
#include "kube/object_fields.h"

namespace kube {

namespace json = base::json;

namespace {

// Renders ownership trees as plain text from objects read through a TreeSource. Going up,
// buildParentChain starts at a pod and fetches one owner after another until an object has none or
// a marker line ends the walk. Going down, buildChildTree lists candidates in the namespace and
// keeps those whose ownerReferences hold the parent's UID. Both directions read the references
// through ownerRefs, and no state is kept between calls.
struct OwnerRef {
    std::string apiVersion, kind, name, uid;
};

// Entries that are not JSON objects are skipped. An empty result is what buildParentChain takes as
// the top of the chain.
std::vector<OwnerRef> ownerRefs(const json::object& obj) {
    std::vector<OwnerRef> out;
    if (const json::array* refs = nestedArray(obj, {"metadata", "ownerReferences"})) {
        for (const json::value& v : *refs) {
            const json::object* r = v.if_object();
            if (r == nullptr) continue;
            out.push_back({nestedString(*r, {"apiVersion"}), nestedString(*r, {"kind"}),
                           nestedString(*r, {"name"}), nestedString(*r, {"uid"})});
        }
    }
    return out;
}

// Any reference may match, not just the first, so an object with two owners shows up under both.
// An empty uid would match a reference whose uid is empty too; the callers rule that out first.
bool ownedBy(const json::object& obj, const std::string& uid) {
    auto refs = ownerRefs(obj);
    return std::any_of(refs.begin(), refs.end(), [&](const OwnerRef& r) { return r.uid == uid; });
}

}  // namespace

bool isClusterScopedKind(const std::string& kind) {
    return kind == "Node" || kind == "Namespace" || kind == "ClusterRole" ||
           kind == "StorageClass" || kind == "PersistentVolume" || kind == "ClusterRoleBinding";
}

// The match is exact and wants the kind ("Deployment"), not the resource name ("deployments"), so
// buildChildTree asks kindOf first.
std::string kindToChildResource(const std::string& kind) {
    if (kind == "Deployment") return "replicasets";
    if (kind == "ReplicaSet" || kind == "StatefulSet" || kind == "DaemonSet" || kind == "Job") {
        return "pods";
    }
    if (kind == "CronJob") return "jobs";
    return "";
}

base::Result<std::string> buildParentChain(TreeSource& src, const std::string& ns,
                                           const std::string& podName) {
    auto pods = src.resolve("pods");
    if (!pods) return pods.error();
    auto pod = src.get(*pods, ns, podName);
    if (!pod) return pod.error();

    std::vector<std::string> lines = {
        fmt::format("Pod: {} ({})", podName, src.status("pods", *pod))};
    // Keys are group/kind/name without the version, so one owner named under v1 and v1beta1 counts
    // once. The core group is empty: pod web-1 gets "/Pod/web-1", the key that a reference back to
    // it with apiVersion "v1" yields.
    std::set<std::string> seen = {"/Pod/" + nestedString(*pod, {"metadata", "name"})};
    json::object current = std::move(*pod);
    for (;;) {
        auto refs = ownerRefs(current);
        if (refs.empty()) break;
        // Only the first reference is followed, so the chain never branches. ref points into refs,
        // which holds copies, and stays valid when current is replaced below.
        const OwnerRef& ref = refs.front();
        std::string group, version = ref.apiVersion;
        // "apps/v1" splits into group "apps" and version "v1"; a plain "v1" has no slash and
        // leaves the group empty.
        if (auto slash = ref.apiVersion.find('/'); slash != std::string::npos) {
            group = ref.apiVersion.substr(0, slash);
            version = ref.apiVersion.substr(slash + 1);
        }
        // Owner references can form a cycle; the walk must not follow one forever.
        if (!seen.insert(group + "/" + ref.kind + "/" + ref.name).second) {
            lines.push_back(fmt::format("  ↑ {}: {} (cycle: already shown)", ref.kind, ref.name));
            break;
        }
        auto res = src.resolveKind(group, version, ref.kind);
        if (!res) {
            lines.push_back(fmt::format("  ↑ {}: {} (cannot resolve GVR)", ref.kind, ref.name));
            break;
        }
        // The mapping knows the scope, also for cluster-scoped custom resources.
        bool clusterScoped = !res->namespaced || isClusterScopedKind(ref.kind);
        auto owner = src.get(*res, clusterScoped ? "" : ns, ref.name);
        if (!owner) {
            lines.push_back(fmt::format("  ↑ {}: {} (not found)", ref.kind, ref.name));
            break;
        }
        lines.push_back(fmt::format("  ↑ {}: {}", ref.kind, ref.name));
        current = std::move(*owner);
    }
    // Lines were gathered from the pod upward; reversing puts the topmost owner, or the marker
    // that ended the walk, first and the pod last.
    std::reverse(lines.begin(), lines.end());
    return base::join(lines, "\n");
}

base::Result<std::string> buildChildTree(TreeSource& src, const std::string& ns,
                                         const std::string& resourceType, const std::string& name) {
    auto res = src.resolve(resourceType);
    if (!res) return res.error();
    const std::string kind = src.kindOf(resourceType);
    bool clusterScoped = !res->namespaced || isClusterScopedKind(kind);
    auto obj = src.get(*res, clusterScoped ? "" : ns, name);
    if (!obj) return obj.error();

    const std::string uid = nestedString(*obj, {"metadata", "uid"});
    if (uid.empty()) {
        return fmt::format("{}: {}\n  (no UID, cannot find children)", resourceType, name);
    }
    std::vector<std::string> lines = {fmt::format("{}: {}", resourceType, name)};
    const std::string childType = kindToChildResource(kind);
    if (childType.empty()) return lines.front() + "\n  (no child resources for this type)";

    auto childRes = src.resolve(childType);
    if (!childRes) return childRes.error();
    auto children = src.list(*childRes, ns);
    if (!children) return children.error();

    // Pods of the namespace are listed once and matched to every replica set.
    std::optional<json::array> pods;
    // Set at the first replica set, whether or not the listing works: after a failure pods stays
    // empty and later replica sets do not ask again. Such a failure does not fail the tree; the
    // replica sets are then shown without pods.
    bool podsTried = false;
    size_t found = 0;
    for (const json::value& v : *children) {
        const json::object* child = v.if_object();
        if (child == nullptr || !ownedBy(*child, uid)) continue;
        ++found;
        // List items may come without their kind; it is that of the listed type.
        std::string childKind = nestedString(*child, {"kind"});
        if (childKind.empty()) childKind = src.kindOf(childType);
        lines.push_back(fmt::format("  {}: {} ({})", childKind,
                                    nestedString(*child, {"metadata", "name"}),
                                    src.status(childType, *child)));
        // Only a deployment's replica sets get a second level; the jobs of a CronJob are printed
        // without their pods.
        if (kind != "Deployment" || childKind != "ReplicaSet") continue;
        if (!podsTried) {
            podsTried = true;
            if (auto podRes = src.resolve("pods")) {
                if (auto listed = src.list(*podRes, ns)) pods = std::move(*listed);
            }
        }
        if (!pods) continue;
        const std::string rsUID = nestedString(*child, {"metadata", "uid"});
        for (const json::value& p : *pods) {
            const json::object* pod = p.if_object();
            if (pod == nullptr || rsUID.empty() || !ownedBy(*pod, rsUID)) continue;
            lines.push_back(fmt::format("    Pod: {} ({})",
                                        nestedString(*pod, {"metadata", "name"}),
                                        src.status("pods", *pod)));
        }
    }
    // Counts direct children only, so a deployment whose replica sets have no pods does not get
    // this line.
    if (found == 0) lines.push_back("  (no child resources found)");
    return base::join(lines, "\n");
}

}  // namespace kube
