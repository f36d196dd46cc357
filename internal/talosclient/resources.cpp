// The Talos resources this system reads and writes, and how their specs are decoded.
#include "talosclient/resources.h"

#include "base/yaml.h"
#include "talos_config_specs.pb.h"

namespace talosclient {

base::Result<std::string> machineConfigText(const cosi::resource::Resource& resource) {
    const cosi::resource::Spec& spec = resource.spec();
    if (!spec.proto_spec().empty()) {
        talos::resource::config::MachineConfigSpec config;
        if (!config.ParseFromString(spec.proto_spec()))
            return base::Error("decode machine config resource: invalid protobuf spec");
        return config.yaml_marshalled();
    }
    if (spec.yaml_spec().empty()) return std::string();
    auto value = base::parseYaml(spec.yaml_spec());
    if (!value) return base::Error::wrap("decode machine config resource: ", value.error());
    if (value->is_string()) return std::string(value->get_string());
    return base::writeYaml(*value);
}

}  // namespace talosclient
