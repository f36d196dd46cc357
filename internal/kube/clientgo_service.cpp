// ClientGoService: construction and the helpers all its operations share.
#include "kube/clientgo_service.h"

#include "kube/memory_service.h"

namespace kube {

ClientGoService::ClientGoService(ProfileResolver resolver)
    : m_resolver(std::move(resolver)), m_mem(NewMemoryService()) {}

ClientGoService::~ClientGoService() = default;

std::shared_ptr<ClientGoService> NewClientGoService(ProfileResolver resolver) {
    return std::make_shared<ClientGoService>(std::move(resolver));
}

}  // namespace kube
