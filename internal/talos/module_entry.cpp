// The Talos client module's entry: the one symbol the application looks up.
#include "talos/client_service.h"
#include "talos/lazy_service.h"

extern "C" __attribute__((visibility("default"))) void tavelundNewTalosService(
    const talos::ProfileResolver& resolver, std::shared_ptr<talos::TalosNodeService>* out) {
    *out = talos::NewClientService(resolver);
}
