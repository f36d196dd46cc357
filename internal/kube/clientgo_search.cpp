// ClientGoService: global search over the names and labels of all listable resources.
#include "kube/clientgo_service.h"

#include "kube/memory_service.h"

namespace kube {

core::Result<std::vector<SearchResult>> ClientGoService::GlobalSearch(const core::Context& ctx,
                                                                      const std::string& clusterID,
                                                                      const std::string& query) {
    return m_mem->GlobalSearch(ctx, clusterID, query);
}

}  // namespace kube
