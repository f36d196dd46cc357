// ClientGoService: ownership tree of one object.
#include "kube/clientgo_service.h"

#include "kube/memory_service.h"

namespace kube {

core::Result<std::string> ClientGoService::ResourceTree(const core::Context& ctx,
                                                        const std::string& clusterID,
                                                        const std::string& resource,
                                                        const std::string& name) {
    return m_mem->ResourceTree(ctx, clusterID, resource, name);
}

}  // namespace kube
