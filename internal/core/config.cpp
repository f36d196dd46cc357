// The default configuration.
#include "core/config.h"

#include <optional>

#include <openssl/evp.h>

#include "base/json.h"
#include "base/pathutil.h"
#include "base/textfmt.h"
#include "base/utf8.h"

namespace core {

Config DefaultConfig() {
    auto home = base::homeDir();
    if (!home) return Config{".config/tavelund"};
    return Config{base::joinPath({*home, ".config", "tavelund"})};
}

namespace {

bool validUTF8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        auto [cp, n] = base::decodeRune(s, i);
        if (cp == base::invalidRune) return false;
        i += n;
    }
    return true;
}

std::string toBase64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::string> fromBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3 + 1, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as decoded zero bytes.
    size_t len = static_cast<size_t>(n);
    for (size_t k = text.size(); k > 0 && text[k - 1] == '=' && len > 0; --k) --len;
    out.resize(len);
    return out;
}

}  // namespace

std::string encodeConfigBundle(const std::map<std::string, std::string>& members) {
    std::string out = "{\n";
    bool first = true;
    for (const auto& [name, bytes] : members) {
        if (!first) out += ",\n";
        first = false;
        const bool plain =
            validUTF8(bytes) && !std::string_view(bytes).starts_with(kBundleBase64Marker);
        const std::string value =
            plain ? bytes : std::string(kBundleBase64Marker) + toBase64(bytes);
        out += "  " + base::writeJsonString(name) + ": " + base::writeJsonString(value);
    }
    return out + "\n}";
}

base::Result<std::map<std::string, std::string>> decodeConfigBundle(std::string_view text) {
    auto parsed = base::parseJson(text);
    if (!parsed) return base::Error::wrap("bundle is not a JSON object: ", parsed.error());
    if (!parsed->is_object()) return base::Error("bundle is not a JSON object");
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : parsed->as_object()) {
        const std::string name(key);
        if (!value.is_string())
            return base::Error("bundle member " + base::quote(name) + " is not a string");
        std::string_view s = value.as_string();
        if (s.starts_with(kBundleBase64Marker)) {
            auto bytes = fromBase64(s.substr(kBundleBase64Marker.size()));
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
