// ClientGoService: pod event watch and port forwarding through kubectl.
#include "kube/clientgo_service.h"

#include "kube/memory_service.h"

namespace kube {

core::Status ClientGoService::WatchEvents(const core::Context& ctx, const std::string& clusterID,
                                          const std::string& ns, const std::string& pod,
                                          const LineCallback& onLine) {
    return m_mem->WatchEvents(ctx, clusterID, ns, pod, onLine);
}

core::Result<StopFunc> ClientGoService::PortForward(const core::Context& ctx,
                                                    const std::string& clusterID,
                                                    const std::string& ns, const std::string& pod,
                                                    const std::string& localPort,
                                                    const std::string& remotePort) {
    return m_mem->PortForward(ctx, clusterID, ns, pod, localPort, remotePort);
}

}  // namespace kube
