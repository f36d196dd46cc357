// The talosconfig file: contexts with endpoints, nodes and base64 PEM credentials.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talosclient {

// ConfigContext is one entry of "contexts"; ca, crt and key stay base64 as in the file.
struct ConfigContext {
    std::vector<std::string> endpoints;
    std::vector<std::string> nodes;
    std::string ca;
    std::string crt;
    std::string key;
};

// Config is a loaded talosconfig: the current context's name and every context by name.
struct Config {
    std::string context;
    std::map<std::string, ConfigContext> contexts;

    // find returns the context of that name, or nullptr.
    const ConfigContext* find(const std::string& name) const;
};

// parseConfig reads talosconfig YAML; the old "target" key is appended to the endpoints, and
// list entries that YAML reads as numbers or booleans are kept in their printed form. An empty
// text is an empty config. Fails with the YAML error ("yaml: line L, column C: ...") or with
// "talosconfig: %q is not a <type>" for a key of the wrong type.
base::Result<Config> parseConfig(std::string_view yaml);

// loadConfig reads and parses the file at path (used as given). Fails with the file error
// (ErrorKind::NotFound for a missing file) or "load talosconfig %s: " before a parse error.
base::Result<Config> loadConfig(const std::string& path);

}  // namespace talosclient
