// The Talos node service as the application holds it: the gRPC client lives in a module that
// is loaded on the first Talos call, so a start pays nothing for it.
#pragma once

#include <memory>
#include <string>

#include "talos/service.h"

namespace talos {

// kModuleName is the module's file name; it is opened beside the program and, where it is not
// there (a test program in its own folder), found like a shared library.
inline constexpr const char* kModuleName = "libtavelund-talos.so";

// modulePath returns the path the loader opens for moduleName: a name with a slash as it is, a
// bare name from the running program's folder when it is there (so neither a run path nor
// LD_LIBRARY_PATH is needed), else the bare name.
std::string modulePath(const std::string& moduleName);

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
