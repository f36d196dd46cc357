// ClientGoService: one look at a whole cluster's nodes, pods, claims and warning events.
#include "kube/clientgo_service.h"

#include "base/parallel.h"

#include "kube/clientgo_internal.h"
#include "kube/health_summary.h"
#include "kube/memory_service.h"
#include "kube/read_fields.h"
#include "kubeclient/dynamic.h"

namespace kube {

base::Result<kube::ClusterHealthSummary> ClientGoService::ClusterHealthSummary(
    const base::Context& ctx, const std::string& clusterID) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ClusterHealthSummary(ctx, clusterID);
    auto client = newClient(conn->config);
    if (!client) return client.error();

    // The four lists are independent: they go out together, each counted as it arrives.
    kubeclient::ListOptions warnings;
    warnings.fieldSelector = "type=Warning";
    const kubeclient::GroupVersionResource gvrs[4] = {{"", "v1", "nodes"},
                                                      {"", "v1", "pods"},
                                                      {"", "v1", "persistentvolumeclaims"},
                                                      {"", "v1", "events"}};
    const HealthList kinds[4] = {HealthList::Nodes, HealthList::Pods, HealthList::Claims,
                                 HealthList::WarningEvents};
    HealthSummaryBuilder summary;
    auto clear = [&summary](size_t i) {
        if (i == 0) summary.clearNodes();
        if (i == 1) summary.clearPods();
        if (i == 2) summary.clearPVCs();
        if (i == 3) summary.clearWarnings();
    };
    base::Status results[4];
    base::runParallel(4, 4, [&](size_t i) {
        const base::JsonItems items{[&, i] { clear(i); },
                                    [&, i](base::json::value item) {
                                        if (i == 0) summary.addNode(item);
                                        if (i == 1) summary.addPod(item);
                                        if (i == 2) summary.addPVC(item);
                                        if (i == 3) summary.addWarningEvent(std::move(item));
                                    }};
        results[i] = kubeclient::listDynamicItems(*client, ctx, gvrs[i], "",
                                                  i == 3 ? warnings : kubeclient::ListOptions{},
                                                  healthFields(kinds[i]), items);
        // A refused list leaves its section empty, also after some of its items.
        if (!results[i]) clear(i);
    });

    // Only a refused list leaves its section empty: a pods list that was cut or came too late
    // is no cluster without pods. A cluster that answers no list at all is unreachable.
    if (auto err = firstUnread({&results[0], &results[1], &results[2], &results[3]})) return *err;
    return summary.summary();
}

}  // namespace kube
