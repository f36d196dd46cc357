// Discovery: aggregated discovery when the server offers it, else one request per group version
// (pipelined), with partial results when some group versions fail.
#include "kubeclient/discovery.h"

#include <algorithm>

#include "base/textfmt.h"

namespace kubeclient {

namespace json = base::json;

namespace {

// Discovery turns the server's answers for /api and /apis into groups and resource lists. discover
// asks both paths with this Accept value, which prefers the aggregated documents and takes plain
// JSON last. When both answers are aggregated, parseAggregated reads them into one Aggregated;
// otherwise legacyGroups gives the groups and each group version is fetched through its own path.
// Failures of single group versions are collected and joined by partialError, while a failed first
// request ends the call. The public resource calls are discover with different arguments, and no
// state is kept between calls.
constexpr const char* kAggregatedAccept =
    "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList,"
    "application/json;g=apidiscovery.k8s.io;v=v2beta1;as=APIGroupDiscoveryList,"
    "application/json";

// A missing key, a null and a value of another type all read as "", so callers test for empty and
// cannot tell these cases apart.
std::string str(const json::object& o, std::string_view k) {
    auto* v = o.if_contains(k);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// The result refers into o, or to one shared empty array, so it must not outlive o. The static is
// what lets a missing key be looped over without a null check or a dangling reference.
const json::array& arr(const json::object& o, std::string_view k) {
    static const json::array empty;
    auto* v = o.if_contains(k);
    return v && v->is_array() ? v->get_array() : empty;
}

// An empty object stands in for a missing one, so nested lookups such as str(obj(io, "metadata"),
// "name") end in "" instead of needing a check at each level.
const json::object& obj(const json::object& o, std::string_view k) {
    static const json::object empty;
    auto* v = o.if_contains(k);
    return v && v->is_object() ? v->get_object() : empty;
}

std::vector<std::string> strings(const json::object& o, std::string_view k) {
    std::vector<std::string> out;
    // Elements that are not strings are dropped and the order is kept, which matters to
    // legacyGroups: it takes the first core version as the preferred one.
    for (const auto& v : arr(o, k))
        if (v.is_string()) out.emplace_back(v.get_string());
    return out;
}

// Reads the plain per-version form, where a subresource is an entry of its own whose name already
// holds the slash, so one flat loop is enough.
APIResourceList parseResourceList(const json::object& o) {
    APIResourceList list;
    list.groupVersion = str(o, "groupVersion");
    for (const auto& r : arr(o, "resources")) {
        if (!r.is_object()) continue;
        const auto& ro = r.get_object();
        APIResource res;
        res.name = str(ro, "name");
        res.singularName = str(ro, "singularName");
        res.kind = str(ro, "kind");
        // Without a boolean here the resource keeps the default and counts as cluster-wide.
        if (auto* ns = ro.if_contains("namespaced"); ns && ns->is_bool())
            res.namespaced = ns->get_bool();
        res.verbs = strings(ro, "verbs");
        res.shortNames = strings(ro, "shortNames");
        res.categories = strings(ro, "categories");
        list.resources.push_back(std::move(res));
    }
    return list;
}

// Either sign is enough: the parameter in the content type, or the kind in the body when the
// header lacks it. A plain group list has neither and sends discover down the legacy path.
bool isAggregated(const Response& r, const json::value& v) {
    if (r.contentType.find("as=APIGroupDiscoveryList") != std::string::npos) return true;
    return v.is_object() && str(v.get_object(), "kind") == "APIGroupDiscoveryList";
}

// Aggregated holds one aggregated discovery document turned into groups and lists.
struct Aggregated {
    // parseAggregated appends to these, so the answers of /api and /apis can go into the same
    // object one after the other. A stale group version appears in groups and stale but has no
    // entry in lists.
    std::vector<APIGroup> groups;
    std::vector<APIResourceList> lists;
    std::vector<std::string> stale;
};

void parseAggregated(const json::object& doc, Aggregated& out) {
    for (const auto& item : arr(doc, "items")) {
        if (!item.is_object()) continue;
        const auto& io = item.get_object();
        APIGroup g;
        // The core group carries no name in its metadata, so it reads as "", the value APIGroup
        // uses for it.
        g.name = str(obj(io, "metadata"), "name");
        for (const auto& ver : arr(io, "versions")) {
            if (!ver.is_object()) continue;
            const auto& vo = ver.get_object();
            std::string version = str(vo, "version");
            if (version.empty()) continue;
            // Recorded before the freshness check, so a stale version still belongs to its group
            // and can even be the preferred one.
            g.versions.push_back(version);
            APIResourceList list;
            // Group "apps" with version "v1" gives "apps/v1"; the core group's "v1" stays "v1",
            // the form parseGroupVersion splits again.
            list.groupVersion = g.name.empty() ? version : g.name + "/" + version;
            // For a stale entry the list is left out altogether, so callers see a failed group
            // version and not resources that may be out of date.
            if (str(vo, "freshness") == "Stale") {
                out.stale.push_back(list.groupVersion);
                continue;
            }
            for (const auto& r : arr(vo, "resources")) {
                if (!r.is_object()) continue;
                const auto& ro = r.get_object();
                APIResource res;
                res.name = str(ro, "resource");
                res.singularName = str(ro, "singularResource");
                res.kind = str(obj(ro, "responseKind"), "kind");
                res.namespaced = str(ro, "scope") == "Namespaced";
                res.verbs = strings(ro, "verbs");
                res.shortNames = strings(ro, "shortNames");
                res.categories = strings(ro, "categories");
                // The subresources below need the name and scope of their parent, and res is moved
                // from before that loop runs, so both are copied first.
                const std::string parent = res.name;
                const bool namespaced = res.namespaced;
                list.resources.push_back(std::move(res));
                for (const auto& s : arr(ro, "subresources")) {
                    if (!s.is_object()) continue;
                    const auto& so = s.get_object();
                    APIResource sub;
                    // Parent "pods" and subresource "log" give "pods/log", the same shape as in
                    // the plain form. Each subresource follows its parent in the list and takes
                    // over its scope.
                    sub.name = parent + "/" + str(so, "subresource");
                    sub.kind = str(obj(so, "responseKind"), "kind");
                    sub.namespaced = namespaced;
                    sub.verbs = strings(so, "verbs");
                    list.resources.push_back(std::move(sub));
                }
            }
            out.lists.push_back(std::move(list));
        }
        // No preferred version is read from this form; the order of the document decides, so
        // versions v2, v1 make v2 preferred.
        if (!g.versions.empty()) g.preferredVersion = g.versions.front();
        out.groups.push_back(std::move(g));
    }
}

// The vector is taken by value, so sorting it leaves the caller's order alone. Sorting makes the
// text independent of the order of failures: b/v1 with cause x and a/v1 with cause y end the
// message as "a/v1: y, b/v1: x".
base::Error partialError(std::vector<std::pair<std::string, std::string>> failures) {
    std::sort(failures.begin(), failures.end());
    std::string msg = "unable to retrieve the complete list of server APIs: ";
    for (size_t i = 0; i < failures.size(); ++i) {
        if (i > 0) msg += ", ";
        msg += failures[i].first + ": " + failures[i].second;
    }
    return base::Error(msg);
}

// legacyGroups reads the APIVersions answer of /api and the APIGroupList of /apis; a 404 of
// either counts as empty.
base::Result<std::vector<APIGroup>> legacyGroups(const Client& client, const Response& core,
                                                 const Response& apis) {
    std::vector<APIGroup> groups;
    // Both statuses are checked before either body is parsed, so a refusal of /apis is reported
    // ahead of a decode error in /api.
    for (const Response* r : {&core, &apis}) {
        if (r->status == 404) continue;
        if (r->status < 200 || r->status >= 300) return client.refusal(r->status, r->body);
    }
    if (core.status != 404) {
        auto v = base::parseJson(core.body);
        if (!v) return base::Error::wrap("decode /api: ", v.error());
        if (v->is_object()) {
            APIGroup g;
            g.versions = strings(v->get_object(), "versions");
            // A core answer without versions adds no group at all. Otherwise the core group goes
            // in before those of /apis, which puts it first in the result.
            if (!g.versions.empty()) {
                g.preferredVersion = g.versions.front();
                groups.push_back(std::move(g));
            }
        }
    }
    if (apis.status != 404) {
        auto v = base::parseJson(apis.body);
        if (!v) return base::Error::wrap("decode /apis: ", v.error());
        if (v->is_object()) {
            for (const auto& gv : arr(v->get_object(), "groups")) {
                if (!gv.is_object()) continue;
                const auto& go = gv.get_object();
                APIGroup g;
                g.name = str(go, "name");
                for (const auto& ver : arr(go, "versions"))
                    if (ver.is_object()) g.versions.push_back(str(ver.get_object(), "version"));
                g.preferredVersion = str(obj(go, "preferredVersion"), "version");
                // Falls back to the first listed version, since discover compares against
                // preferredVersion and would otherwise skip the whole group when only preferred
                // versions are wanted.
                if (g.preferredVersion.empty() && !g.versions.empty())
                    g.preferredVersion = g.versions.front();
                groups.push_back(std::move(g));
            }
        }
    }
    return groups;
}

// groupVersionPath returns "/api/v1" or "/apis/<group>/<version>".
base::Result<std::string> groupVersionPath(const std::string& gv) {
    auto parsed = parseGroupVersion(gv);
    if (!parsed) return parsed.error();
    // The empty group picks the /api root: "v1" becomes "/api/v1", while "apps/v1" becomes
    // "/apis/apps/v1".
    return parsed->first.empty() ? "/api/" + parsed->second
                                 : "/apis/" + parsed->first + "/" + parsed->second;
}

// resourceList reads the answer of a group version's path.
base::Result<APIResourceList> resourceList(base::Result<json::value> doc, const std::string& gv,
                                           const std::string& path) {
    // A failed request or parse passes through unchanged, so its error kind survives for discover,
    // which looks for DeadlineExceeded and Canceled.
    if (!doc) return doc.error();
    if (!doc->is_object()) return base::Error("decode " + path + ": not an object");
    APIResourceList list = parseResourceList(doc->get_object());
    // An answer that does not name its group version gets the one that was asked for, so the list
    // can still be matched to its group.
    if (list.groupVersion.empty()) list.groupVersion = gv;
    return list;
}

}  // namespace

base::Result<std::pair<std::string, std::string>> parseGroupVersion(std::string_view gv) {
    if (gv.empty()) return base::Error("empty group version");
    if (gv == "v1") return std::pair<std::string, std::string>{"", "v1"};
    auto slash = gv.find('/');
    // A text without a slash is all version, so "v2" gives an empty group and "v2".
    if (slash == std::string_view::npos)
        return std::pair<std::string, std::string>{"", std::string(gv)};
    // The second search starts behind the first slash: in "a/b/c" that is at 1, the search from 2
    // finds the one at 3, and the text is refused.
    if (gv.find('/', slash + 1) != std::string_view::npos)
        return base::Error("unexpected GroupVersion string: " + std::string(gv));
    return std::pair<std::string, std::string>{std::string(gv.substr(0, slash)),
                                               std::string(gv.substr(slash + 1))};
}

base::Result<std::vector<APIGroup>> DiscoveryClient::serverGroups(const base::Context& ctx) const {
    // Both on one connection, as the call's other requests.
    auto answers = m_client.getEach(ctx, {"/api", "/apis"}, "application/json");
    // The answers are dereferenced below, so a failed one must end the call here.
    for (auto& a : answers)
        if (!a) return a.error();
    return legacyGroups(m_client, *answers[0], *answers[1]);
}

base::Result<APIResourceList> DiscoveryClient::serverResourcesForGroupVersion(
    const base::Context& ctx, const std::string& gv) const {
    // A malformed group version fails before any request is sent.
    auto path = groupVersionPath(gv);
    if (!path) return path.error();
    return resourceList(m_client.getJson(ctx, *path), gv, *path);
}

DiscoveryResult DiscoveryClient::discover(const base::Context& ctx, bool preferredOnly,
                                          std::optional<DiscoveryResult>* everyVersion) const {
    DiscoveryResult out;
    // /api and /apis go out together on one connection, which the call's other requests then
    // use too; where the server offers aggregated discovery their answers hold everything.
    auto answers = m_client.getEach(ctx, {"/api", "/apis"}, kAggregatedAccept);
    auto& core = answers[0];
    auto& apis = answers[1];
    // Without both answers there is nothing to build on, so either failure ends the call with
    // empty lists. This check must also come before the dereferences below.
    for (auto* answer : {&core, &apis}) {
        if (!*answer) {
            out.error = answer->error();
            out.unanswered = true;
            return out;
        }
    }
    // Both answers must be aggregated to be used here. A body that does not parse is not reported
    // at this point: legacyGroups parses it again and returns the decode error.
    if (core->status == 200 && apis->status == 200) {
        auto cv = base::parseJson(core->body);
        auto av = base::parseJson(apis->body);
        if (cv && av && isAggregated(*core, *cv) && isAggregated(*apis, *av)) {
            Aggregated agg;
            // The core document goes first so that its group and lists lead the result.
            parseAggregated(cv->as_object(), agg);
            parseAggregated(av->as_object(), agg);
            out.groups = std::move(agg.groups);
            std::vector<std::pair<std::string, std::string>> failures;
            for (const auto& gv : agg.stale)
                failures.emplace_back(gv, "stale GroupVersion discovery: " + gv);
            // This copy has to be taken before the loop below, which moves the lists out of agg.
            // The groups come from out because agg.groups has been moved there already.
            if (everyVersion != nullptr) {
                DiscoveryResult& all = everyVersion->emplace();
                all.groups = out.groups;
                all.lists = agg.lists;
                for (const auto& f : failures) all.failedGroupVersions.push_back(f.first);
                if (!failures.empty()) {
                    all.error = partialError(failures);
                    all.partial = true;
                }
            }
            for (auto& list : agg.lists) {
                if (preferredOnly) {
                    auto gv = parseGroupVersion(list.groupVersion);
                    auto g =
                        std::find_if(out.groups.begin(), out.groups.end(),
                                     [&](const APIGroup& x) { return gv && x.name == gv->first; });
                    // With preferred version v2, "autoscaling/v2" is kept and "autoscaling/v1" is
                    // skipped.
                    if (!gv || g == out.groups.end() || g->preferredVersion != gv->second) continue;
                }
                out.lists.push_back(std::move(list));
            }
            // Stale versions are not filtered by preferredOnly, so a stale version that is not the
            // preferred one also makes the result partial.
            for (const auto& f : failures) out.failedGroupVersions.push_back(f.first);
            if (!failures.empty()) {
                out.error = partialError(failures);
                out.partial = true;
            }
            return out;
        }
    }

    // A server without aggregated discovery answered the plain group lists.
    auto groups = legacyGroups(m_client, *core, *apis);
    // The server did answer here, so unanswered stays false although there is an error and nothing
    // usable.
    if (!groups) {
        out.error = groups.error();
        return out;
    }
    out.groups = std::move(groups).value();
    std::vector<std::string> gvs;
    for (const auto& g : out.groups) {
        for (const auto& v : g.versions) {
            if (preferredOnly && v != g.preferredVersion) continue;
            gvs.push_back(g.name.empty() ? v : g.name + "/" + v);
        }
    }
    // The group versions go out pipelined on the connection /api and /apis left open, so
    // they cost one round trip and no new connection.
    std::vector<std::optional<base::Result<APIResourceList>>> results(gvs.size());
    // paths and valid run in parallel: valid[k] is the index in gvs of paths[k]. If the second of
    // three group versions has no path, valid is {0, 2} and answer 1 lands in results[2].
    std::vector<std::string> paths;
    std::vector<size_t> valid;
    for (size_t i = 0; i < gvs.size(); ++i) {
        auto path = groupVersionPath(gvs[i]);
        if (path) {
            paths.push_back(std::move(path).value());
            valid.push_back(i);
        } else {
            results[i] = path.error();
        }
    }
    // The loop below dereferences every slot, so it relies on one callback for each path before
    // this call returns; the lambda also refers to locals of this function.
    m_client.getJsonEach(ctx, paths, [&](size_t k, base::Result<json::value> doc) {
        results[valid[k]] = resourceList(std::move(doc), gvs[valid[k]], paths[k]);
    });

    std::vector<std::pair<std::string, std::string>> failures;
    std::optional<base::Error> cut;  // the first failure the context's end caused
    // Walking the slots in the order of gvs keeps the lists in group order, whatever order the
    // answers came in.
    for (size_t i = 0; i < gvs.size(); ++i) {
        auto& r = *results[i];
        if (r) {
            out.lists.push_back(std::move(r).value());
        } else {
            failures.emplace_back(gvs[i], r.error().text());
            out.failedGroupVersions.push_back(gvs[i]);
            if (!cut && (r.error().is(base::ErrorKind::DeadlineExceeded) ||
                         r.error().is(base::ErrorKind::Canceled)))
                cut = r.error();
        }
    }
    if (!failures.empty()) {
        out.error = partialError(failures);
        out.partial = true;
        // The call's context ended: nothing is partial, the call ends with the cut's error.
        if (ctx.done()) {
            // ctx.err() is evaluated even when cut is set, which is why this stands behind the
            // done() check. Lists that did arrive stay in out, but with partial false usable()
            // reports false.
            out.error = cut.value_or(*ctx.err());
            out.partial = false;
            out.unanswered = true;
        }
    }
    return out;
}

DiscoveryResult DiscoveryClient::serverPreferredResources(const base::Context& ctx) const {
    return discover(ctx, true);
}

DiscoveryResult DiscoveryClient::serverPreferredResources(
    const base::Context& ctx, std::optional<DiscoveryResult>& all) const {
    // Clears a value left from an earlier call, since discover fills it only on the aggregated
    // path.
    all.reset();
    return discover(ctx, true, &all);
}

DiscoveryResult DiscoveryClient::serverGroupsAndResources(const base::Context& ctx) const {
    return discover(ctx, false);
}

}  // namespace kubeclient
