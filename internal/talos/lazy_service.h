// The Talos node service as the application holds it: the gRPC client lives in a module that
// is loaded on the first Talos call, so a start pays nothing for it.
#pragma once

#include <memory>

#include "talos/service.h"

namespace talos {

// kModuleName is the module's file name; it is found like a shared library (the program's
// run path, then the system's).
inline constexpr const char* kModuleName = "libtavelund-talos.so";

// kModuleEntry is the module's one exported function (ModuleEntry).
inline constexpr const char* kModuleEntry = "tavelundNewTalosService";
using ModuleEntry = void (*)(const ProfileResolver& resolver,
                             std::shared_ptr<TalosNodeService>* out);

// NewLazyClientService returns a service that loads moduleName on its first call and passes
// every call to the module's ClientService. When the module cannot be loaded every call fails
// with "talos client unavailable: " and the loader's reason.
std::shared_ptr<TalosNodeService> NewLazyClientService(ProfileResolver resolver,
                                                       std::string moduleName = kModuleName);

}  // namespace talos
