// The application's configuration: where its files live.
#pragma once

#include <string>

namespace core {

// Config holds the application's configuration directory.
struct Config {
    std::string ConfigDir;
};

// DefaultConfig returns ~/.config/tavelund, or the relative ".config/tavelund" when the home
// directory is unknown.
Config DefaultConfig();

}  // namespace core
