// ClientGoService: resource listing with one status word per object.
#include "kube/clientgo_service.h"

#include "kube/address.h"
#include "kube/clientgo_internal.h"
#include "kube/memory_service.h"
#include "kube/object_fields.h"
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
    return 0;
}

std::string nodeStatus(const json::object& obj) {
    const json::array* conds = nestedArray(obj, {"status", "conditions"});
    if (conds == nullptr) return "Unknown";
    for (const auto& c : *conds) {
        if (!c.is_object()) continue;
        const auto& co = c.get_object();
        const auto* type = co.if_contains("type");
        if (type == nullptr || !type->is_string() || type->get_string() != "Ready") continue;
        const auto* status = co.if_contains("status");
        return status && status->is_string() && status->get_string() == "True" ? "Ready"
                                                                               : "NotReady";
    }
    return "Unknown";
}

struct Listed {
    std::string type;
    kubeclient::ObjectList list;
};

// listObjects runs the shared steps: parse, resolve, one unpaged list request in the scope.
base::Result<Listed> listObjects(const base::Context& ctx, const ClusterConnection& conn,
                                 const std::string& resource, const std::string& labelSelector) {
    auto [type, ns] = parseKind(resource);
    auto at = addressResource(ctx, conn.config, type, ns);
    if (!at) return at.error();
    kubeclient::ListOptions opts;
    opts.labelSelector = labelSelector;
    auto list = kubeclient::listDynamic(at->client, ctx, at->resolved.gvr(), at->ns, opts);
    if (!list)
        return base::Error::wrap("list " + type + " on " + conn.profile.Name + ": ", list.error());
    return Listed{type, std::move(list).value()};
}

std::string objectName(const json::value& item) {
    if (!item.is_object()) return {};
    return nestedString(item.get_object(), {"metadata", "name"});
}

}  // namespace

std::string extractStatus(const std::string& resourceType, const json::object& obj) {
    const std::string& t = resourceType;
    if (t == "pods" || t == "persistentvolumeclaims") return nestedString(obj, {"status", "phase"});
    if (t == "jobs") {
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
        return ready < desired ? "NotReady" : "Ready";
    }
    if (t == "deployments" || t == "replicasets" || t == "statefulsets") {
        std::int64_t ready = intField(obj, {"status", "readyReplicas"});
        std::int64_t desired = intField(obj, {"spec", "replicas"});
        if (desired == 0) desired = 1;
        return ready < desired ? "NotReady" : "Ready";
    }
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
    return {};
}

base::Result<std::vector<std::string>> ClientGoService::ListResources(const base::Context& ctx,
                                                                      const std::string& clusterID,
                                                                      const std::string& resource) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ListResources(ctx, clusterID, resource);
    auto listed = listObjects(ctx, *conn, resource, {});
    if (!listed) return listed.error();
    std::vector<std::string> names;
    names.reserve(listed->list.items.size());
    for (const auto& item : listed->list.items) names.push_back(objectName(item));
    return names;
}

base::Result<NamesAndStatuses> ClientGoService::ListResourcesWithStatus(
    const base::Context& ctx, const std::string& clusterID, const std::string& resource) {
    return ListResourcesWithStatusAndLabels(ctx, clusterID, resource, {});
}

base::Result<NamesAndStatuses> ClientGoService::ListResourcesWithStatusAndLabels(
    const base::Context& ctx, const std::string& clusterID, const std::string& resource,
    const std::string& labelSelector) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn)
        return m_mem->ListResourcesWithStatusAndLabels(ctx, clusterID, resource, labelSelector);
    auto listed = listObjects(ctx, *conn, resource, labelSelector);
    if (!listed) return listed.error();
    NamesAndStatuses out;
    out.names.reserve(listed->list.items.size());
    out.statuses.reserve(listed->list.items.size());
    static const json::object empty;
    for (const auto& item : listed->list.items) {
        out.names.push_back(objectName(item));
        out.statuses.push_back(
            extractStatus(listed->type, item.is_object() ? item.get_object() : empty));
    }
    return out;
}

}  // namespace kube
