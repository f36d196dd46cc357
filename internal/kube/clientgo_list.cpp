// ClientGoService: resource listing with one status word per object.
#include "kube/clientgo_service.h"

#include "kube/address.h"
#include "kube/clientgo_internal.h"
#include "kube/memory_service.h"
#include "kube/object_details.h"
#include "kube/object_fields.h"
#include "kube/read_fields.h"
#include "kubeclient/dynamic.h"

namespace kube {

namespace json = base::json;

namespace {

// intField reads a whole number; absent or another type counts as 0.
std::int64_t intField(const json::object& obj, std::initializer_list<std::string_view> path) {
    const json::value* v = nestedValue(obj, path);
    if (v == nullptr) return 0;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
    // A number held as a double, such as 2.0, ends here too and reads as 0.
    return 0;
}

// The first condition of type "Ready" decides. Without conditions, or without that type among
// them, the node is "Unknown".
std::string nodeStatus(const json::object& obj) {
    const json::array* conds = nestedArray(obj, {"status", "conditions"});
    if (conds == nullptr) return "Unknown";
    for (const auto& c : *conds) {
        if (!c.is_object()) continue;
        const auto& co = c.get_object();
        const auto* type = co.if_contains("type");
        if (type == nullptr || !type->is_string() || type->get_string() != "Ready") continue;
        const auto* status = co.if_contains("status");
        // Only the string "True" counts as ready: a Ready condition whose status is "Unknown" or
        // absent gives "NotReady", not "Unknown".
        return status && status->is_string() && status->get_string() == "True" ? "Ready"
                                                                               : "NotReady";
    }
    return "Unknown";
}

// streamObjects runs the shared steps: resolve, one unpaged list request in the scope, read as
// it arrives; each object goes to items with only the members fields names.
base::Status streamObjects(const base::Context& ctx, const ClusterConnection& conn,
                           const std::string& type, const std::string& ns,
                           const std::string& labelSelector, const base::JsonFields& fields,
                           const base::JsonItems& items) {
    // An empty ns on a namespaced type becomes "default" here, and a cluster-wide type gets ""
    // whatever ns says. Errors from this step go back without the "list ..." prefix added below.
    auto at = addressResource(ctx, conn.config, type, ns);
    if (!at) return at.error();
    kubeclient::ListOptions opts;
    opts.labelSelector = labelSelector;
    auto st = kubeclient::listDynamicItems(at->client, ctx, at->resolved.gvr(), at->ns, opts,
                                           fields, items);
    if (!st)
        return base::Error::wrap("list " + type + " on " + conn.profile.Name + ": ", st.error());
    return base::ok();
}

// Gives "" for an item that is not an object, so callers can still add a row for it.
std::string objectName(const json::value& item) {
    if (!item.is_object()) return {};
    return nestedString(item.get_object(), {"metadata", "name"});
}

}  // namespace

// Matches the exact plural name, so "deploy" finds no branch and gives "". The listings pass
// objects cut down to the members named by statusFields or podRowFields; a field newly read here
// must be named there as well, or it looks absent and, for counts, reads as 0.
std::string extractStatus(const std::string& resourceType, const json::object& obj) {
    const std::string& t = resourceType;
    if (t == "pods" || t == "persistentvolumeclaims") return nestedString(obj, {"status", "phase"});
    if (t == "jobs") {
        // The order of these checks decides mixed counts: succeeded 1 with failed 2 is
        // "Succeeded", and active 1 with failed 1 is "Running". A job with no counts yet is
        // "Pending".
        if (intField(obj, {"status", "succeeded"}) > 0) return "Succeeded";
        if (intField(obj, {"status", "active"}) > 0) return "Running";
        if (intField(obj, {"status", "failed"}) > 0) return "Failed";
        return "Pending";
    }
    if (t == "nodes") return nodeStatus(obj);
    if (t == "daemonsets") {
        // A daemon set counts its pods per node, not in replicas.
        std::int64_t desired = intField(obj, {"status", "desiredNumberScheduled"});
        std::int64_t ready = intField(obj, {"status", "numberReady"});
        // With 3 desired and 2 ready this is "NotReady"; with 0 desired, 0 < 0 is false and the
        // set is "Ready".
        return ready < desired ? "NotReady" : "Ready";
    }
    if (t == "deployments" || t == "replicasets" || t == "statefulsets") {
        std::int64_t ready = intField(obj, {"status", "readyReplicas"});
        std::int64_t desired = intField(obj, {"spec", "replicas"});
        // intField gives 0 for an absent field as well, and 0 is taken as 1, the Kubernetes
        // default for replicas. An object with neither count set therefore compares 0 < 1 and is
        // "NotReady".
        if (desired == 0) desired = 1;
        return ready < desired ? "NotReady" : "Ready";
    }
    // These types get a fixed word; nothing in the object is looked at.
    static const char* const kActive[] = {"roles",
                                          "secrets",
                                          "cronjobs",
                                          "services",
                                          "ingresses",
                                          "configmaps",
                                          "namespaces",
                                          "clusterroles",
                                          "rolebindings",
                                          "networkpolicies",
                                          "serviceaccounts",
                                          "persistentvolumes",
                                          "clusterrolebindings"};
    for (const char* a : kActive)
        if (t == a) return "Active";
    // Any other type, custom resources included, has no status word, but its row stays in the
    // listing.
    return {};
}

// When restConfig fails for any reason, the answer comes from m_mem, as in the other listings
// here. Later failures are returned as errors.
base::Result<std::vector<std::string>> ClientGoService::ListResources(const base::Context& ctx,
                                                                      const std::string& clusterID,
                                                                      const std::string& resource) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ListResources(ctx, clusterID, resource);
    const auto [type, ns] = parseKind(resource);
    std::vector<std::string> names;
    // The first function empties all that the second one fills. Keep the two in step, or rows from
    // before a reset would remain in the result.
    const base::JsonItems items{[&] { names.clear(); },
                                [&](json::value item) { names.push_back(objectName(item)); }};
    // Names gathered before a failure are dropped: the caller gets the whole list or an error.
    if (auto st = streamObjects(ctx, *conn, type, ns, {}, statusFields({}), items); !st)
        return st.error();
    return names;
}

base::Result<NamesAndStatuses> ClientGoService::ListResourcesWithStatus(
    const base::Context& ctx, const std::string& clusterID, const std::string& resource) {
    // An empty label selector restricts nothing, so both forms share one path.
    return ListResourcesWithStatusAndLabels(ctx, clusterID, resource, {});
}

// In the result, statuses[i] belongs to names[i]; both vectors grow by one for each item and are
// reset together.
base::Result<NamesAndStatuses> ClientGoService::ListResourcesWithStatusAndLabels(
    const base::Context& ctx, const std::string& clusterID, const std::string& resource,
    const std::string& labelSelector) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn)
        return m_mem->ListResourcesWithStatusAndLabels(ctx, clusterID, resource, labelSelector);
    // Named, not bound: lambdas below use them, which clang 14 refuses for bindings.
    const auto kind = parseKind(resource);
    const std::string& type = kind.first;
    const std::string& ns = kind.second;
    NamesAndStatuses out;
    const base::JsonItems items{
        [&] { out = {}; },
        [&](json::value item) {
            out.names.push_back(objectName(item));
            // objectOrEmpty lets an item that is not an object still add a status, which keeps the
            // vectors the same length. Under "jobs", for instance, such an item has the name ""
            // and the status "Pending".
            out.statuses.push_back(extractStatus(type, objectOrEmpty(item)));
        }};
    if (auto st = streamObjects(ctx, *conn, type, ns, labelSelector, statusFields(type), items);
        !st)
        return st.error();
    return out;
}

// Returns the pod rows and a map from pod name to detail line, both built from a single list
// request. The list and the details carry their own results, but here they succeed or fail
// together.
PodsWithDetails ClientGoService::ListPodsWithDetails(const base::Context& ctx,
                                                     const std::string& clusterID,
                                                     const std::string& ns,
                                                     const std::string& labelSelector) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ListPodsWithDetails(ctx, clusterID, ns, labelSelector);
    // Building the "pods:" form sends ns through the same parser as the other listings, so it is
    // read by the same rules.
    const auto kind = parseKind("pods:" + ns);
    const std::string& type = kind.first;
    const std::string& scope = kind.second;
    NamesAndStatuses list;
    StringMap details;
    const base::JsonItems items{[&] {
                                    list = {};
                                    details.clear();
                                },
                                [&](json::value item) {
                                    const json::object& pod = objectOrEmpty(item);
                                    list.names.push_back(objectName(item));
                                    list.statuses.push_back(extractStatus(type, pod));
                                    // The key is the name pushed just above, so this must stay
                                    // after that push. An item that is not an object gets a row
                                    // but no detail line.
                                    if (item.is_object())
                                        details[list.names.back()] = podDetailLine(pod);
                                }};
    PodsWithDetails out;
    if (auto st = streamObjects(ctx, *conn, type, scope, labelSelector, podRowFields(), items);
        !st) {
        // Both parts get the same error, so a caller that checks only one of them still sees the
        // failure.
        out.list = st.error();
        out.details = st.error();
        return out;
    }
    // The local values move into out only after the whole stream succeeded, so no partial rows are
    // returned.
    out.list = std::move(list);
    out.details = std::move(details);
    return out;
}

}  // namespace kube
