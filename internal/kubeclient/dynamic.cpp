// Schema-less requests on any API resource.
#include "kubeclient/dynamic.h"

namespace kubeclient {

namespace json = base::json;

namespace {

// Requests on arbitrary resources work on plain JSON objects instead of typed ones. Each operation
// builds its path with resourcePath, sends it through the Client and checks the shape of the
// answer it reads. Lists returned whole go through decodeList, and single objects through
// objectBody. A path that cannot be built, or an empty name where one is needed, gives an error
// before a request for that resource is sent. The functions share no state.
std::string str(const json::object& o, std::string_view k) {
    auto* v = o.if_contains(k);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// A request error passes through unchanged, while a body that cannot be parsed or is not an object
// gives an error starting with "decode response: ".
base::Result<json::object> objectBody(base::Result<Response> r) {
    if (!r) return r.error();
    auto v = base::parseJson(r->body);
    if (!v) return base::Error::wrap("decode response: ", v.error());
    if (!v->is_object()) return base::Error("decode response: not an object");
    // The document is local to this call, so the object is moved out of it instead of copying the
    // tree.
    return std::move(v->get_object());
}

Query writeQuery(const WriteOptions& opts) {
    Query q;
    // With dryRun=All the API server checks and processes the write but stores nothing.
    if (opts.dryRun) q.emplace_back("dryRun", "All");
    return q;
}

// decodeList reads a list answer; the items keep the document's parse arena.
base::Result<ObjectList> decodeList(base::Result<json::value> doc) {
    if (!doc) return doc.error();
    if (!doc->is_object()) return base::Error("decode list: not an object");
    auto& o = doc->get_object();
    std::string resourceVersion, continueToken;
    std::optional<std::int64_t> remaining;
    if (auto* md = o.if_contains("metadata"); md && md->is_object()) {
        const auto& m = md->get_object();
        resourceVersion = str(m, "resourceVersion");
        continueToken = str(m, "continue");
        // Stays unset when the server gives no count, which keeps "not told" apart from a count of
        // 0.
        if (auto* rc = m.if_contains("remainingItemCount"); rc && rc->is_int64())
            remaining = rc->get_int64();
    }
    json::array* items = nullptr;
    // Missing or null items make an empty list, not an error.
    if (auto* v = o.if_contains("items"); v && v->is_array()) items = &v->get_array();
    // Move construction keeps the parse arena (move assignment across arenas would copy).
    ObjectList list{str(o, "kind"),
                    str(o, "apiVersion"),
                    std::move(resourceVersion),
                    std::move(continueToken),
                    remaining,
                    items ? json::array(std::move(*items)) : json::array()};
    return list;
}

// Options left at their empty or zero value are not sent, so the server's defaults apply. Label
// selector "app=web" with limit 500 gives just those two parameters.
Query listQuery(const ListOptions& opts) {
    Query q;
    if (!opts.labelSelector.empty()) q.emplace_back("labelSelector", opts.labelSelector);
    if (!opts.fieldSelector.empty()) q.emplace_back("fieldSelector", opts.fieldSelector);
    if (opts.limit > 0) q.emplace_back("limit", std::to_string(opts.limit));
    if (!opts.continueToken.empty()) q.emplace_back("continue", opts.continueToken);
    if (!opts.resourceVersion.empty()) q.emplace_back("resourceVersion", opts.resourceVersion);
    return q;
}

}  // namespace

base::Result<ObjectList> listDynamic(const Client& client, const base::Context& ctx,
                                     const GroupVersionResource& gvr, const std::string& ns,
                                     const ListOptions& opts) {
    // An empty name asks for the path of the whole collection.
    auto path = resourcePath(gvr, ns, {});
    if (!path) return path.error();
    return decodeList(client.getJson(ctx, *path, listQuery(opts)));
}

base::Status listDynamicItems(const Client& client, const base::Context& ctx,
                              const GroupVersionResource& gvr, const std::string& ns,
                              const ListOptions& opts, const base::JsonFields& itemFields,
                              const base::JsonItems& items) {
    auto path = resourcePath(gvr, ns, {});
    if (!path) return path.error();
    // The items reach the caller only through the items callback. The document that comes back is
    // checked for being an object and then dropped, so the caller gets a status and no list
    // metadata.
    auto doc = client.getJsonRead(ctx, *path, listQuery(opts), {&itemFields, &items});
    if (!doc) return doc.error();
    if (!doc->is_object()) return base::Error("decode list: not an object");
    return base::ok();
}

void listDynamicEach(const Client& client, const base::Context& ctx,
                     const std::vector<GroupVersionResource>& gvrs, const std::string& ns,
                     const std::function<void(size_t i, base::Result<ObjectList> list)>& onList) {
    listDynamicEach(client, ctx, gvrs, ns, ListReading{}, onList);
}

void listDynamicEach(const Client& client, const base::Context& ctx,
                     const std::vector<GroupVersionResource>& gvrs, const std::string& ns,
                     const ListReading& reading,
                     const std::function<void(size_t i, base::Result<ObjectList> list)>& onList) {
    std::vector<std::string> paths;
    std::vector<size_t> index;
    for (size_t i = 0; i < gvrs.size(); ++i) {
        auto path = resourcePath(gvrs[i], ns, {});
        if (!path) {
            // A resource without a path is reported at once, before the requests go out, so onList
            // calls need not come in the order of gvrs.
            onList(i, path.error());
            continue;
        }
        paths.push_back(std::move(path).value());
        index.push_back(i);
    }
    client.getJsonEach(ctx, paths, reading.accept, reading.keep,
                       [&](size_t k, base::Result<json::value> doc) {
                           // k counts the paths sent, not gvrs. If the second of three resources
                           // had no path, index is {0, 2} and answer 1 is reported as resource 2.
                           onList(index[k], decodeList(std::move(doc)));
                       });
}

base::Result<json::object> getDynamic(const Client& client, const base::Context& ctx,
                                      const GroupVersionResource& gvr, const std::string& ns,
                                      const std::string& name) {
    // Must be refused here: with an empty name the path would be the collection's, and the answer
    // a list instead of one object.
    if (name.empty()) return emptyName();
    auto path = resourcePath(gvr, ns, name);
    if (!path) return path.error();
    return objectBody(client.get(ctx, *path));
}

base::Result<json::object> createDynamic(const Client& client, const base::Context& ctx,
                                         const GroupVersionResource& gvr, const std::string& ns,
                                         const json::object& obj, const WriteOptions& opts) {
    auto path = resourcePath(gvr, ns, {});
    if (!path) return path.error();
    // Creation posts to the collection; the name travels inside obj. The result is the object as
    // the server returns it, with the fields it filled in.
    return objectBody(client.post(ctx, *path, writeQuery(opts), json::serialize(obj)));
}

base::Result<json::object> updateDynamic(const Client& client, const base::Context& ctx,
                                         const GroupVersionResource& gvr, const std::string& ns,
                                         const json::object& obj, const WriteOptions& opts) {
    // The name comes from the object itself, but the namespace in the path comes from ns, so the
    // caller must keep the two in step.
    std::string name;
    if (auto* md = obj.if_contains("metadata"); md && md->is_object())
        name = str(md->get_object(), "name");
    if (name.empty()) return emptyName();
    auto path = resourcePath(gvr, ns, name);
    if (!path) return path.error();
    // A PUT replaces the stored object, so obj must be complete and not just the changed fields.
    return objectBody(client.put(ctx, *path, writeQuery(opts), json::serialize(obj)));
}

base::Status deleteDynamic(const Client& client, const base::Context& ctx,
                           const GroupVersionResource& gvr, const std::string& ns,
                           const std::string& name) {
    // An empty name would address the collection, and a DELETE there removes its objects together.
    if (name.empty()) return emptyName();
    auto path = resourcePath(gvr, ns, name);
    if (!path) return path.error();
    // Background propagation lets the server remove the object first and its dependents
    // afterwards, so dependents may still exist when this returns ok.
    auto r = client.del(
        ctx, *path, {},
        R"({"kind":"DeleteOptions","apiVersion":"v1","propagationPolicy":"Background"})");
    if (!r) return r.error();
    return base::ok();
}

}  // namespace kubeclient
