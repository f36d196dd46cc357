// ClientGoService: global search over every listable resource type of a cluster.
#include "kube/clientgo_service.h"

#include <algorithm>

#include "base/parallel.h"
#include "kube/action_share.h"
#include "kube/clientgo_internal.h"
#include "kube/memory_service.h"
#include "kube/search_match.h"
#include "kube/search_merge.h"
#include "kubeclient/discovery.h"
#include "kubeclient/dynamic.h"

namespace kube {

namespace {

struct Target {
    kubeclient::GroupVersionResource gvr;
    std::string kind;
};

// What of a list the matching reads; nothing else of an object is kept, whatever travels.
const base::JsonFields& searchedFields() {
    static const base::JsonFields fields{{"kind"},
                                         {"items", "metadata", "name"},
                                         {"items", "metadata", "namespace"},
                                         {"items", "metadata", "labels"}};
    return fields;
}

// metadataAnswered reports whether a list asked for as metadata came as metadata, or as the
// resource's whole list (a server that ignores the form); else it is asked for again whole.
bool metadataAnswered(const base::Result<kubeclient::ObjectList>& list, const Target& t) {
    if (!list) return list.error().kind() != base::ErrorKind::NotAcceptable;
    return list->kind == "PartialObjectMetadataList" || list->kind == t.kind + "List";
}

// listEach lists the targets named by which, pipelined in a few lanes on a connection each,
// and hands each list to onList (from the lanes' threads, one call per target).
void listEach(const kubeclient::Client& client, const base::Context& ctx,
              const std::vector<Target>& targets, const std::vector<size_t>& which,
              const kubeclient::ListReading& reading,
              const std::function<void(size_t, base::Result<kubeclient::ObjectList>)>& onList) {
    const size_t lanes = std::min(kSearchParallel, which.size());
    if (lanes == 0) return;
    base::runParallel(lanes, lanes, [&](size_t lane) {
        std::vector<size_t> mine;
        std::vector<kubeclient::GroupVersionResource> gvrs;
        for (size_t k = lane; k < which.size(); k += lanes) {
            mine.push_back(which[k]);
            gvrs.push_back(targets[which[k]].gvr);
        }
        kubeclient::listDynamicEach(client, ctx, gvrs, "", reading,
                                    [&](size_t k, base::Result<kubeclient::ObjectList> list) {
                                        onList(mine[k], std::move(list));
                                    });
    });
}

}  // namespace

base::Result<SearchOutcome> ClientGoService::GlobalSearch(const base::Context& ctx,
                                                          const std::string& clusterID,
                                                          const std::string& query) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->GlobalSearch(ctx, clusterID, query);
    const std::string q = normaliseQuery(query);
    if (q.empty()) return SearchOutcome{};
    auto client = newClient(conn->config);
    if (!client) return client.error();

    // Like resource resolution, a group that fails discovery (an aggregated API that is down)
    // leaves the others searchable; the search says it could not read it.
    const kubeclient::DiscoveryResult found = ServerDiscovery(ctx, *client).preferred();
    if (!found.usable()) return *found.error;

    std::vector<Target> targets;
    for (const auto& list : found.lists) {
        auto gv = kubeclient::parseGroupVersion(list.groupVersion);
        if (!gv) continue;
        for (const auto& res : list.resources) {
            if (res.name.find('/') != std::string::npos) continue;
            targets.push_back({{gv->first, gv->second, res.name}, res.kind});
        }
    }

    // Names and labels are all the matching reads, so the lists are asked for as metadata;
    // a server that cannot answer so for a resource is asked for its whole list. Every list is
    // read to its end so the search can say how many it found; only the first hits are kept.
    std::vector<SearchMatches> matches(targets.size());
    std::vector<std::optional<base::Error>> failed(targets.size());
    auto take = [&](size_t i, base::Result<kubeclient::ObjectList> list) {
        if (!list) {
            if (!refused(list.error())) failed[i] = list.error();
            return;
        }
        matchObjects(list->items, targets[i].kind, q, matches[i]);
        // The plural name lets the desktop send a hit to the view that lists it.
        for (auto& hit : matches[i].hits) hit.Resource = targets[i].gvr.resource;
    };
    std::vector<size_t> all(targets.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    std::vector<char> again(targets.size(), 0);
    listEach(*client, ctx, targets, all, {kubeclient::kMetadataListAccept, &searchedFields()},
             [&](size_t i, base::Result<kubeclient::ObjectList> list) {
                 if (!metadataAnswered(list, targets[i])) {
                     again[i] = 1;
                     return;
                 }
                 take(i, std::move(list));
             });
    std::vector<size_t> whole;
    for (size_t i = 0; i < again.size(); ++i)
        if (again[i]) whole.push_back(i);
    listEach(*client, ctx, targets, whole, {"application/json", &searchedFields()}, take);

    SearchOutcome out;
    std::vector<std::vector<SearchResult>> hits;
    hits.reserve(matches.size());
    for (auto& m : matches) {
        out.Found += m.found;
        hits.push_back(std::move(m.hits));
    }
    out.Hits = mergeSearchMatches(hits);
    if (found.error) out.Unread.push_back({"", found.error->text()});
    for (size_t i = 0; i < targets.size(); ++i)
        if (failed[i]) out.Unread.push_back({targets[i].kind, failed[i]->text()});
    return out;
}

}  // namespace kube
