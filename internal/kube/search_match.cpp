// Case-insensitive substring matching of object names and labels.
#include "kube/search_match.h"

#include <cstdint>

#include "base/textfmt.h"
#include "kube/object_fields.h"

namespace kube {

namespace json = base::json;

namespace {

char32_t lowerRune(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0x80) return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178 &&
        c != 0x17F) {
        // Latin Extended-A pairs capitals and small letters; the run 0x139..0x148 and
        // 0x179..0x17E is offset by one.
        bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddPairs ? (c % 2 == 1) : (c % 2 == 0)) return c + 1;
        return c;
    }
    if (c == 0x178) return 0xFF;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c == 0x212A) return 'k';   // Kelvin sign
    if (c == 0x212B) return 0xE5;  // Angstrom sign
    return c;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool labelMatches(const std::string& key, const std::string& value, const std::string& query) {
    return lowerText(key).find(query) != std::string::npos ||
           lowerText(value).find(query) != std::string::npos;
}

}  // namespace

std::string lowerText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80           ? 1
                  : (b >> 5) == 0x6  ? 2
                  : (b >> 4) == 0xE  ? 3
                  : (b >> 3) == 0x1E ? 4
                                     : 0;
        bool valid = len > 0 && i + static_cast<size_t>(len) <= s.size();
        char32_t c = 0;
        if (valid) {
            c = len == 1 ? b : (b & (0x7F >> len));
            for (int k = 1; k < len; ++k) {
                auto cb = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
                if ((cb & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                c = (c << 6) | (cb & 0x3F);
            }
        }
        if (!valid) {
            out.push_back(s[i]);  // invalid bytes pass through unchanged
            ++i;
            continue;
        }
        appendUtf8(out, lowerRune(c));
        i += static_cast<size_t>(len);
    }
    return out;
}

std::string normaliseQuery(std::string_view query) {
    return lowerText(base::trimSpace(query));
}

bool matchObjects(const json::array& items, const std::string& kind, const std::string& query,
                  std::vector<SearchResult>& out) {
    for (const json::value& v : items) {
        const json::object* obj = v.if_object();
        if (obj == nullptr) continue;
        const std::string name = nestedString(*obj, {"metadata", "name"});
        const std::string ns = nestedString(*obj, {"metadata", "namespace"});
        if (lowerText(name).find(query) != std::string::npos) {
            out.push_back({kind, name, ns, "name"});
        }
        // Labels that are not a map of strings count as none.
        if (const json::object* labels = nestedObject(*obj, {"metadata", "labels"})) {
            bool allStrings = true;
            for (const auto& kv : *labels) allStrings = allStrings && kv.value().is_string();
            if (allStrings) {
                for (const auto& kv : *labels) {
                    std::string key(kv.key()), value(kv.value().get_string());
                    if (labelMatches(key, value, query)) {
                        out.push_back({kind, name, ns, "label " + key + "=" + value});
                        break;
                    }
                }
            }
        }
        if (out.size() >= kSearchResultCap) return true;
    }
    return false;
}

}  // namespace kube
