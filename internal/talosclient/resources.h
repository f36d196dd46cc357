// The Talos resources this system reads and writes, and how their specs are decoded.
#pragma once

#include <string>

#include "base/error.h"
#include "talos_cosi.pb.h"

namespace talosclient {

inline constexpr const char* ConfigNamespace = "config";
inline constexpr const char* MachineConfigType = "MachineConfigs.config.talos.dev";
inline constexpr const char* PersistentConfigID = "persistent";  // Talos 1.10 and later
inline constexpr const char* ActiveConfigID = "v1alpha1";

inline constexpr const char* RuntimeNamespace = "runtime";
inline constexpr const char* MaintenanceRequestType =
    "MaintenanceServiceRequests.runtime.talos.dev";
inline constexpr const char* MaintenanceRequestID = "maintenance";

// machineConfigText returns the configuration a MachineConfig resource carries: the bytes of
// its protobuf spec, else its YAML spec (a YAML string scalar holding the document, or the
// document itself), else "". Fails with "decode machine config resource: %s".
base::Result<std::string> machineConfigText(const cosi::resource::Resource& resource);

}  // namespace talosclient
