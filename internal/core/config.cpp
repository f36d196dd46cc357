// The default configuration.
#include "core/config.h"

#include "core/pathutil.h"

namespace core {

Config DefaultConfig() {
    auto home = homeDir();
    if (!home) return Config{".config/tavelund"};
    return Config{joinPath({*home, ".config", "tavelund"})};
}

}  // namespace core
