// ClientGoService: manifest apply, multi-cluster apply, server-side dry run and delete.
#include "kube/clientgo_service.h"

#include <fmt/format.h>

#include "base/textfmt.h"
#include "base/utf8.h"
#include "base/yaml.h"
#include "kube/action_share.h"
#include "kube/address.h"
#include "kube/clientgo_internal.h"
#include "kube/memory_service.h"
#include "kube/object_fields.h"
#include "kubeclient/discovery.h"
#include "kubeclient/dynamic.h"

namespace kube {

namespace json = base::json;

namespace {

base::Error emptyName() {
    return base::Error("resource name may not be empty", base::ErrorKind::Invalid);
}

// Target is where a manifest object goes: its resource, namespace ("" = cluster-wide) and name.
struct Target {
    ResolvedResource resource;
    std::string ns;
    std::string name;
};

std::pair<std::string, std::string> splitApiVersion(const std::string& apiVersion) {
    auto slash = apiVersion.find('/');
    if (slash == std::string::npos) return {"", apiVersion};
    return {apiVersion.substr(0, slash), apiVersion.substr(slash + 1)};
}

base::Result<ResolvedResource> resolveObject(const base::Context& ctx,
                                             kubeclient::DeferredDiscoveryRESTMapper& mapper,
                                             const json::object& obj) {
    auto [group, version] = splitApiVersion(nestedString(obj, {"apiVersion"}));
    return resolveGVRForGVK(ctx, mapper, group, version, nestedString(obj, {"kind"}));
}

std::string objectNamespace(const ResolvedResource& r, const json::object& obj) {
    if (!r.namespaced) return {};
    std::string ns = nestedString(obj, {"metadata", "namespace"});
    return ns.empty() ? "default" : ns;
}

void copyResourceVersion(const json::object& live, json::object& obj) {
    json::value& meta = obj["metadata"];
    if (!meta.is_object()) meta = json::object();
    meta.get_object()["resourceVersion"] = nestedString(live, {"metadata", "resourceVersion"});
}

// applyDocument creates or updates the one object of a manifest document; mapper is the call's,
// so every document of a manifest shares one discovery.
base::Status applyDocument(const base::Context& ctx, const kubeclient::Client& client,
                           kubeclient::DeferredDiscoveryRESTMapper& mapper,
                           const std::string& doc) {
    auto obj = decodeManifest(doc);
    if (!obj) return obj.error();
    if (nestedString(*obj, {"kind"}).empty())
        return base::Error("manifest missing kind/apiVersion", base::ErrorKind::Invalid);
    auto resolved = resolveObject(ctx, mapper, *obj);
    if (!resolved) return resolved.error();
    std::string ns = objectNamespace(*resolved, *obj);
    std::string name = nestedString(*obj, {"metadata", "name"});
    if (name.empty())
        return base::Error("manifest missing metadata.name", base::ErrorKind::Invalid);
    auto live = kubeclient::getDynamic(client, ctx, resolved->gvr(), ns, name);
    if (!live) {
        // Only a missing object is created; a refused or failed read must not turn into a
        // create that hides why the object could not be read.
        if (!live.error().is(base::ErrorKind::NotFound)) return live.error();
        forgetSharedObjects(ctx);
        auto created = kubeclient::createDynamic(client, ctx, resolved->gvr(), ns, *obj);
        if (!created) return created.error();
        return base::ok();
    }
    copyResourceVersion(*live, *obj);
    forgetSharedObjects(ctx);
    auto updated = kubeclient::updateDynamic(client, ctx, resolved->gvr(), ns, *obj);
    if (!updated) return updated.error();
    return base::ok();
}

// readDocuments returns the non-empty documents of a manifest, in order, each as read: a block
// scalar that ends a document keeps its final line breaks. Bytes that are not UTF-8 are read as
// U+FFFD, as kubectl reads manifest files.
base::Result<std::vector<std::string>> readDocuments(const std::string& manifest) {
    std::vector<std::string> docs;
    const std::string text = base::validUtf8(manifest);
    base::YamlDocumentReader reader(text);
    for (;;) {
        auto next = reader.next();
        if (!next)
            return base::Error::wrap(fmt::format("reading manifest doc {}: ", docs.size()),
                                     next.error());
        if (!next->has_value()) return docs;
        if (!base::trimSpace(**next).empty()) docs.push_back(std::move(**next));
    }
}

// decodesToNothing reports whether a document holds no object at all (only comments, or a
// null), which kubectl passes over: a release manifest's licence block before its first "---",
// a rendered chart's "# Source: ..." of a template that made nothing.
bool decodesToNothing(const std::string& doc) {
    const std::string_view trimmed = base::trimSpace(doc);
    if (!trimmed.empty() && trimmed.front() == '{') return false;
    auto parsed = base::parseYaml(doc);
    return parsed && parsed->is_null();
}

// documentLabel is " (Kind/name)" of a document that decodes and names its kind, else "".
std::string documentLabel(const std::string& doc) {
    auto obj = decodeManifest(doc);
    if (!obj) return {};
    std::string kind = nestedString(*obj, {"kind"});
    if (kind.empty()) return {};
    return fmt::format(" ({}/{})", kind, nestedString(*obj, {"metadata", "name"}));
}

std::string dryRunBlock(const base::Context& ctx, const kubeclient::Client& client,
                        kubeclient::DeferredDiscoveryRESTMapper& mapper, size_t index,
                        const std::string& doc) {
    auto obj = decodeManifest(doc);
    if (!obj) return fmt::format("--- Document {}: parse error ---\n{}", index, obj.error().text());
    std::string kind = nestedString(*obj, {"kind"});
    if (kind.empty()) return fmt::format("--- Document {}: missing kind/apiVersion ---", index);
    std::string name = nestedString(*obj, {"metadata", "name"});
    auto resolved = resolveObject(ctx, mapper, *obj);
    if (!resolved)
        return fmt::format("--- Document {}: {}/{} ---\nCannot resolve GVR: {}", index, kind, name,
                           resolved.error().text());
    std::string ns = objectNamespace(*resolved, *obj);
    std::string op = "CREATE";
    base::Result<json::object> result = emptyName();
    if (!name.empty()) {
        auto live = kubeclient::getDynamic(client, ctx, resolved->gvr(), ns, name);
        kubeclient::WriteOptions dry{.dryRun = true};
        if (live) {
            op = "UPDATE";
            copyResourceVersion(*live, *obj);
            result = kubeclient::updateDynamic(client, ctx, resolved->gvr(), ns, *obj, dry);
        } else {
            result = kubeclient::createDynamic(client, ctx, resolved->gvr(), ns, *obj, dry);
        }
    }
    if (!result)
        return fmt::format("--- Document {}: {}/{} ---\nDry-run {} failed: {}", index, kind, name,
                           op, result.error().text());
    return fmt::format("--- Document {}: {}/{} ({}) ---\n{}", index, kind, name, op,
                       base::writeYaml(*result));
}

}  // namespace

base::Status ClientGoService::Apply(const base::Context& ctx, const std::string& clusterID,
                                    const std::string& manifest) {
    // No fallback here: an apply that reached no cluster must not report success.
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return conn.error();
    auto docs = readDocuments(manifest);
    if (!docs) return docs.error();
    auto client = newClient(conn->config);
    if (!client) return client.error();
    auto mapper = discoveryRESTMapper(*client);
    // Documents are numbered from 0 as the dry run's blocks are, comment-only ones included.
    std::vector<size_t> objects;
    for (size_t i = 0; i < docs->size(); ++i)
        if (!decodesToNothing((*docs)[i])) objects.push_back(i);
    if (objects.empty()) return applyDocument(ctx, *client, *mapper, manifest);
    if (objects.size() == 1) return applyDocument(ctx, *client, *mapper, (*docs)[objects[0]]);
    for (size_t n = 0; n < objects.size(); ++n) {
        const std::string& doc = (*docs)[objects[n]];
        auto st = applyDocument(ctx, *client, *mapper, doc);
        // The documents before were applied.
        if (!st)
            return base::Error::wrap(fmt::format("applied {} of {}; document {}{}: ", n,
                                                 objects.size(), objects[n], documentLabel(doc)),
                                     st.error());
    }
    return base::ok();
}

base::Status ClientGoService::ApplyToClusters(const base::Context& ctx,
                                              const std::vector<std::string>& clusterIDs,
                                              const std::string& manifest) {
    std::vector<std::string> applied, failures;
    for (const auto& id : clusterIDs) {
        auto st = Apply(ctx, id, manifest);
        if (st)
            applied.push_back(id);
        else
            failures.push_back(id + ": " + st.error().text());
    }
    if (failures.empty()) return base::ok();
    // The clusters that took the manifest are named too: they now differ from the failed ones.
    const std::string done =
        applied.empty() ? "" : "applied on " + base::join(applied, ", ") + "; ";
    return base::Error(fmt::format("{}apply failed on {} clusters: {}", done, failures.size(),
                                   base::join(failures, "; ")));
}

base::Result<std::string> ClientGoService::DryRun(const base::Context& ctx,
                                                  const std::string& clusterID,
                                                  const std::string& manifest) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->DryRun(ctx, clusterID, manifest);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    auto docs = readDocuments(manifest);
    if (!docs) return docs.error();
    if (docs->empty()) return std::string("No valid documents found in manifest");
    auto mapper = discoveryRESTMapper(*client);
    std::string report;
    for (size_t i = 0; i < docs->size(); ++i) {
        if (i > 0) report += "\n\n";
        report += dryRunBlock(ctx, *client, *mapper, i, (*docs)[i]);
    }
    return report;
}

base::Status ClientGoService::Delete(const base::Context& ctx, const std::string& clusterID,
                                     const std::string& resource, const std::string& name) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->Delete(ctx, clusterID, resource, name);
    auto [type, ns] = parseKind(resource);
    if (name.empty()) return emptyName();
    auto at = addressResource(ctx, conn->config, type, ns);
    if (!at) return at.error();
    // What the action read before no longer stands.
    forgetSharedObjects(ctx);
    return kubeclient::deleteDynamic(at->client, ctx, at->resolved.gvr(), at->ns, name);
}

}  // namespace kube
