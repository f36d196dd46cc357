// The default configuration.
#include "core/config.h"

#include "base/base64.h"
#include "base/json.h"
#include "base/pathutil.h"
#include "base/textfmt.h"
#include "base/utf8.h"

namespace core {

Config DefaultConfig() {
    // SessionPath stays empty on both returns, so the session file is the one in ConfigDir.
    auto home = base::homeDir();
    if (!home) return Config{".config/tavelund"};
    return Config{base::joinPath({*home, ".config", "tavelund"})};
}

namespace {

// Walks the text one decoded rune at a time and stops at the first invalid one; empty text counts
// as valid, so an empty member travels as a plain "".
bool validUTF8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        auto [cp, n] = base::decodeRune(s, i);
        if (cp == base::invalidRune) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string encodeConfigBundle(const std::map<std::string, std::string>& members) {
    std::string out = "{\n";
    bool first = true;
    // The map iterates in name order, so equal members give identical text, with "audit.log" ahead
    // of "clusters.json" unlike in kConfigMembers. No members give "{\n\n}", still a JSON object.
    for (const auto& [name, bytes] : members) {
        if (!first) out += ",\n";
        first = false;
        // Text that begins with the marker must be encoded too: left plain, "tavelund-base64:QQ=="
        // would come back from decodeConfigBundle as "A".
        const bool plain =
            validUTF8(bytes) && !std::string_view(bytes).starts_with(kBundleBase64Marker);
        const std::string value =
            plain ? bytes : std::string(kBundleBase64Marker) + base::base64Encode(bytes);
        out += "  " + base::writeJsonString(name) + ": " + base::writeJsonString(value);
    }
    return out + "\n}";
}

base::Result<std::map<std::string, std::string>> decodeConfigBundle(std::string_view text) {
    // A member named twice would be imported as whichever came last: the bundle is refused.
    auto parsed = base::parseJson(text, base::JsonReadOptions{.uniqueNames = true});
    // Tested before the general failure below, which would otherwise report a repeated name as
    // text that is not a JSON object.
    if (!parsed && parsed.error().is(base::ErrorKind::Conflict))
        return base::Error::wrap("bundle refused: ", parsed.error());
    if (!parsed) return base::Error::wrap("bundle is not a JSON object: ", parsed.error());
    if (!parsed->is_object()) return base::Error("bundle is not a JSON object");
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : parsed->as_object()) {
        const std::string name(key);
        if (!value.is_string())
            return base::Error("bundle member " + base::quote(name) + " is not a string");
        std::string_view s = value.as_string();
        if (s.starts_with(kBundleBase64Marker)) {
            const std::string_view encoded = s.substr(kBundleBase64Marker.size());
            // A member is written padded on one line; anything else was cut or edited.
            const bool whole = encoded.size() % 4 == 0 &&
                               encoded.find_first_of(" \t\r\n") == std::string_view::npos;
            // A payload of "QUI=" has four characters and goes on to the decoder; "QUI" has three
            // and becomes nullopt here, so both kinds of failure share the one error below.
            auto bytes = whole ? base::base64Decode(encoded) : std::nullopt;
            if (!bytes)
                return base::Error("bundle member " + base::quote(name) + ": invalid base64");
            out[name] = std::move(*bytes);
        } else {
            out[name] = std::string(s);
        }
    }
    return out;
}

}  // namespace core
