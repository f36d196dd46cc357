// The application's configuration: where its files live, and the bundle form that carries them.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace core {

// Config holds the application's configuration directory and, where the desktop keeps it
// elsewhere, its session file (empty: ConfigDir's "session.json").
struct Config {
    std::string ConfigDir;
    std::string SessionPath = {};
};

// kInstanceLockName is the file in the configuration directory whose lock the one App on that
// directory holds for its whole life.
inline constexpr const char* kInstanceLockName = "instance.lock";

// kInstanceSocketName is the socket in the configuration directory on which the one App's window
// hears a second start (see instance_raise.h).
inline constexpr const char* kInstanceSocketName = "instance.sock";

// DefaultConfig returns ~/.config/tavelund, or the relative ".config/tavelund" when the home
// directory is unknown.
Config DefaultConfig();

// kConfigMembers are the names of the files a configuration bundle carries, in the order an
// import writes them.
inline constexpr std::array<std::string_view, 4> kConfigMembers = {
    "clusters.json", "audit.log", "session.json", "audit-presets.json"};

// kBundleBase64Marker opens a bundle member that travels as Base64: its bytes are not valid
// UTF-8 (the sealed clusters.json), or its text itself begins with the marker.
inline constexpr std::string_view kBundleBase64Marker = "tavelund-base64:";

// encodeConfigBundle returns the configuration bundle file of the members ExportConfig gave:
// "{", one line per member (two blanks, the name and the content as JSON strings, ": "
// between), members joined by ",\n", then "}" without a final newline.
std::string encodeConfigBundle(const std::map<std::string, std::string>& members);

// decodeConfigBundle reads a bundle file back into the members for ImportConfig, each byte for
// byte as exported. Fails with "bundle is not a JSON object: ...", "bundle member %q is not a
// string" or "bundle member %q: invalid base64"; a failure gives no members at all.
base::Result<std::map<std::string, std::string>> decodeConfigBundle(std::string_view text);

}  // namespace core
