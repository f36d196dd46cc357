// ClientGoService: resource YAML, events about an object, and config-map and secret data.
#include "kube/clientgo_service.h"

#include "base/base64.h"
#include "base/parallel.h"
#include "base/yaml.h"
#include "kube/action_share.h"
#include "kube/address.h"
#include "kube/clientgo_internal.h"
#include "kube/kind_names.h"
#include "kube/memory_service.h"
#include "kube/object_details.h"
#include "kube/object_fields.h"
#include "kubeclient/dynamic.h"

namespace kube {

namespace json = base::json;

namespace {

// Events are listed through this fixed type, so the list itself needs no discovery; eventLines
// uses the resolved type only to choose the namespace.
const kubeclient::GroupVersionResource kEvents{"", "v1", "events"};

// withoutServerFields drops what the server maintains, so the text can be edited and applied.
json::object withoutServerFields(json::object obj) {
    // The object is taken by value, so the caller's copy keeps these fields unless it was moved
    // in. Metadata that is missing or not an object is left as it is.
    if (auto* meta = obj.if_contains("metadata"); meta && meta->is_object()) {
        auto& m = meta->get_object();
        for (const char* key :
             {"managedFields", "resourceVersion", "uid", "generation", "creationTimestamp"})
            m.erase(key);
    }
    obj.erase("status");
    return obj;
}

// For type "Warning", reason "BackOff" and message "restarting" the line is "Warning BackOff:
// restarting".
std::string eventLine(const json::object& ev) {
    return nestedString(ev, {"type"}) + " " + nestedString(ev, {"reason"}) + ": " +
           nestedString(ev, {"message"});
}

// DataTarget is the object of a data operation, read in the namespace as typed.
struct DataTarget {
    // The client is held by value because the one readDataTarget builds ends with that function,
    // while UpdateResourceData still has to write through it.
    kubeclient::Client client;
    kubeclient::GroupVersionResource gvr;
    std::string type;
    std::string ns;
    // This is the object as read, server fields included, since an update sends all of it back and
    // not just its data.
    json::object obj;
};

base::Result<DataTarget> readDataTarget(const base::Context& ctx, const ClusterConnection& conn,
                                        const std::string& resource, const std::string& name) {
    auto [type, ns] = splitAddress(resource);
    // An empty name is refused before a client is built, so it costs no request.
    if (name.empty()) return kubeclient::emptyName();
    auto client = newClient(conn.config);
    if (!client) return client.error();
    auto resolved = resolveGVR(ctx, *client, type);
    if (!resolved) return resolved.error();
    // The default is filled in before the read and stored in the target, so a later update goes to
    // the same namespace the object came from.
    if (ns.empty()) ns = "default";
    auto obj = kubeclient::getDynamic(*client, ctx, resolved->gvr(), ns, name);
    if (!obj) return obj.error();
    return DataTarget{*client, resolved->gvr(), type, ns, std::move(obj).value()};
}

// objectYAML reads the named object of a resolved type and writes it as YAML.
base::Result<std::string> objectYAML(const base::Context& ctx, const kubeclient::Client& client,
                                     const base::Result<ResolvedResource>& resolved,
                                     const std::string& type, const std::string& ns,
                                     const std::string& name) {
    // The resolution arrives unchecked from the callers, and its failure becomes the result of the
    // YAML read here.
    if (!resolved) return resolved.error();
    auto obj = kubeclient::getDynamic(client, ctx, resolved->gvr(),
                                      scopeNamespace(*resolved, type, ns), name);
    if (!obj) return obj.error();
    std::string text = base::writeYaml(withoutServerFields(std::move(obj).value()));
    // Empty text counts as a failure, so a caller that gets a value has some YAML in it.
    if (text.empty()) return base::Error("yaml: the emitter failed to write the object");
    return text;
}

// eventLines lists the events about the named object; a type that did not resolve keeps the
// namespace as given. A server that did not answer discovery ends the call with that error:
// the list would wait on it once more.
base::Result<std::vector<std::string>> eventLines(const base::Context& ctx,
                                                  const kubeclient::Client& client,
                                                  const base::Result<ResolvedResource>& resolved,
                                                  const std::string& ns,
                                                  const std::string& resourceType,
                                                  const std::string& name) {
    // Only NotFound gets past this line, which means that below it an unset result stands for a
    // type the server doesn't know.
    if (!resolved && !resolved.error().is(base::ErrorKind::NotFound)) return resolved.error();
    // The kind comes from the type's text and not from discovery, so the selector can also be
    // built for a type that did not resolve.
    std::string kind = deriveKindFromResource(resourceType);
    kubeclient::ListOptions opts;
    // For kind Pod and name web-0 the selector is
    // "involvedObject.kind=Pod,involvedObject.name=web-0". The values are escaped because a comma
    // or an equals sign in them would be read as selector syntax. With an empty name there is no
    // selector, and the events of the whole scope are listed.
    if (!name.empty()) {
        opts.fieldSelector = "involvedObject.kind=" + kubeclient::escapeFieldSelectorValue(kind) +
                             ",involvedObject.name=" + kubeclient::escapeFieldSelectorValue(name);
    }
    // Events of a cluster-scoped object are recorded in whatever namespace the reporter chose.
    std::string scope = ns.empty() ? "default" : ns;
    // An empty scope lists the events of all namespaces. The test on resolved comes first, so an
    // unresolved type keeps its namespace even if it is "namespaces".
    if (resolved && (!resolved->namespaced || resourceType == "namespaces")) scope.clear();
    auto list = kubeclient::listDynamic(client, ctx, kEvents, scope, opts);
    if (!list) return list.error();
    std::vector<std::string> lines;
    lines.reserve(list->items.size());
    // Items that are not objects are skipped, so there may be fewer lines than items; the order of
    // the list is kept.
    for (const auto& item : list->items)
        if (item.is_object()) lines.push_back(eventLine(item.get_object()));
    return lines;
}

}  // namespace

base::Result<std::string> ClientGoService::GetResourceYAML(const base::Context& ctx,
                                                           const std::string& clusterID,
                                                           const std::string& resource,
                                                           const std::string& name) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->GetResourceYAML(ctx, clusterID, resource, name);
    auto [type, ns] = parseKind(resource);
    if (name.empty()) return kubeclient::emptyName();
    auto client = newClient(conn->config);
    if (!client) return client.error();
    // The resolution is handed over without a check, as objectYAML returns its error.
    return objectYAML(ctx, *client, resolveGVR(ctx, *client, type), type, ns, name);
}

base::Result<std::vector<std::string>> ClientGoService::ResourceEvents(
    const base::Context& ctx, const std::string& clusterID, const std::string& ns,
    const std::string& resourceType, const std::string& name) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ResourceEvents(ctx, clusterID, ns, resourceType, name);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    return eventLines(ctx, *client, resolveGVR(ctx, *client, resourceType), ns, resourceType, name);
}

// Discovery runs first and the two reads follow, each round in parallel. The YAML and the events
// carry separate results, so one can fail while the other is still delivered.
YAMLAndEvents ClientGoService::ResourceYAMLAndEvents(const base::Context& ctx,
                                                     const std::string& clusterID,
                                                     const std::string& resource,
                                                     const std::string& name, const std::string& ns,
                                                     const std::string& resourceType) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn)
        return m_mem->ResourceYAMLAndEvents(ctx, clusterID, resource, name, ns, resourceType);
    const auto kind = parseKind(resource);
    // Both names refer into kind, which therefore has to live until the parallel reads are done.
    const std::string& type = kind.first;
    const std::string& yamlNs = kind.second;
    YAMLAndEvents out;
    auto client = newClient(conn->config);
    if (!client) {
        // An empty name is reported ahead of the client's error, so the YAML half gives the same
        // answer for it whether or not a client could be built.
        out.yaml = name.empty() ? kubeclient::emptyName() : client.error();
        out.events = client.error();
        return out;
    }
    // One discovery pass serves both when they name the type alike (no blanks around it).
    const bool readObject = !name.empty();
    // For example, a resource whose parsed type is "pods" and a resourceType of "pods" need one
    // lookup. With an empty name no YAML is read, so there is nothing to share.
    const bool shared = readObject && type == resourceType;
    base::Result<ResolvedResource> forYAML, forEvents;
    // Index 0 is the events' lookup, so a count of 1 leaves out the YAML's. Each index writes only
    // its own variable, which is why no lock is needed; both must be finished before the results
    // are used below.
    base::runParallel(readObject && !shared ? 2 : 1, 2, [&](size_t i) {
        if (i == 0)
            forEvents = resolveGVR(ctx, *client, resourceType);
        else
            forYAML = resolveGVR(ctx, *client, type);
    });
    // A failure is copied too: after NotFound the YAML half returns that error, while the events
    // are still listed.
    if (shared) forYAML = forEvents;
    // The object and its events are independent requests: they go out together.
    base::runParallel(readObject ? 2 : 1, 2, [&](size_t i) {
        // The indexes mean the same as in the round above, and each task fills its own member of
        // out.
        if (i == 0)
            out.events = eventLines(ctx, *client, forEvents, ns, resourceType, name);
        else
            out.yaml = objectYAML(ctx, *client, forYAML, type, yamlNs, name);
    });
    // The events were still read in this case, without a selector for the object.
    if (!readObject) out.yaml = kubeclient::emptyName();
    return out;
}

base::Result<std::vector<std::string>> ClientGoService::PodEvents(const base::Context& ctx,
                                                                  const std::string& clusterID,
                                                                  const std::string& ns,
                                                                  const std::string& pod) {
    // The fallback to memory and the default for an empty namespace both come from the shared
    // path.
    return ResourceEvents(ctx, clusterID, ns, "pods", pod);
}

base::Result<StringMap> ClientGoService::GetResourceData(const base::Context& ctx,
                                                         const std::string& clusterID,
                                                         const std::string& resource,
                                                         const std::string& name) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->GetResourceData(ctx, clusterID, resource, name);
    auto target = readDataTarget(ctx, *conn, resource, name);
    if (!target) return target.error();
    StringMap out;
    const json::value* data = target->obj.if_contains("data");
    // Missing or null data is an empty map and not an error; data of any other shape than an
    // object is refused below.
    if (data == nullptr || data->is_null()) return out;
    if (!data->is_object()) return base::Error("resource has no data field");
    bool secret = target->type == "secrets";
    for (const auto& kv : data->get_object()) {
        std::string key(kv.key());
        if (!kv.value().is_string()) {
            // A value that isn't a string is shown as text and never decoded, even in a secret.
            out[key] = plainText(kv.value());
            continue;
        }
        std::string text(kv.value().get_string());
        // A value that doesn't decode as base64 is returned as it was stored.
        if (secret) {
            // Secret values are bytes; they stay bytes, valid UTF-8 or not.
            if (auto decoded = base::base64Decode(text)) text = std::move(*decoded);
        }
        out[key] = std::move(text);
    }
    return out;
}

base::Status ClientGoService::UpdateResourceData(const base::Context& ctx,
                                                 const std::string& clusterID,
                                                 const std::string& resource,
                                                 const std::string& name, const StringMap& data) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->UpdateResourceData(ctx, clusterID, resource, name, data);
    auto target = readDataTarget(ctx, *conn, resource, name);
    if (!target) return target.error();
    bool secret = target->type == "secrets";
    json::object newData;
    // The map is the complete new content: a key that is absent from it disappears from the
    // object. Secret values are encoded on the way in, the reverse of GetResourceData, so "abc" is
    // stored as "YWJj".
    for (const auto& [k, v] : data) newData[k] = secret ? base::base64Encode(v) : v;
    target->obj["data"] = std::move(newData);
    // This runs before the write, so the shared objects are dropped even if the update then fails.
    forgetSharedObjects(ctx);
    // The object still has the resourceVersion it was read with, so the API server rejects the
    // update with a conflict if someone changed the object in between.
    auto updated =
        kubeclient::updateDynamic(target->client, ctx, target->gvr, target->ns, target->obj);
    if (!updated) return updated.error();
    return base::ok();
}

}  // namespace kube
