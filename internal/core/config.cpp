// The default configuration.
#include "core/config.h"

#include "base/pathutil.h"

namespace core {

Config DefaultConfig() {
    auto home = base::homeDir();
    if (!home) return Config{".config/tavelund"};
    return Config{base::joinPath({*home, ".config", "tavelund"})};
}

}  // namespace core
