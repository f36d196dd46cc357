// The JSON writer and reader helpers.
#include "core/json.h"

#include <cstdio>

#include <fmt/format.h>

#include "core/textfmt.h"

namespace core {
namespace {

// utf8Length returns the length of the valid UTF-8 sequence at s[i], or 0 when invalid.
size_t utf8Length(std::string_view s, size_t i) {
    // Bytes are compared as unsigned values, since a plain char may be signed and a byte such as
    // 0xE2 would then be negative.
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n;
    unsigned cp;
    // The range starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII
    // characters. That leaves two-byte sequences without a need for the overlong check below.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid. This check must stay ahead of the
    // loop, which reads up to s[i + n - 1].
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82, then
        // 0x20AC.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Rejects overlong forms and values beyond Unicode: E0 80 80 decodes to 0, below 0x800, and F4
    // 90 80 80 to 0x110000.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    // UTF-16 surrogates are no characters of their own, so ED A0 80, which decodes to 0xD800, is
    // invalid.
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

// Appends s as a quoted JSON string. ASCII goes through the switch byte by byte; everything else
// is measured by utf8Length and copied whole, so the output is valid UTF-8 whatever bytes come in.
// Values and object keys both pass through here.
void appendString(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '<':
                case '>':
                case '&':
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                    break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out.push_back(hex[c >> 4]);
                        out.push_back(hex[c & 0xF]);
                    } else {
                        out.push_back(static_cast<char>(c));
                    }
            }
            ++i;
            continue;
        }
        size_t n = utf8Length(s, i);
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
            // A length of 3 has already proved that s[i + 1] and s[i + 2] exist. Both characters
            // count as line ends in older JavaScript, hence the escape.
            out += (s[i + 2] == '\xA8') ? "\\u2028" : "\\u2029";
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    out.push_back('"');
}

// Starts a new line at the given depth, two spaces per level, so depth 2 gives four spaces.
// Compact output gets nothing, which lets the callers call it without checking the mode.
void appendNewline(std::string& out, JsonIndent indent, int depth) {
    if (indent == JsonIndent::Compact) return;
    out.push_back('\n');
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

void appendDouble(std::string& out, double d) {
    // Integral values print without a fraction; others in the shortest round-trip form.
    if (d == static_cast<double>(static_cast<long long>(d)) && d > -1e21 && d < 1e21) {
        out += fmt::format("{}", static_cast<long long>(d));
    } else {
        out += fmt::format("{}", d);
    }
}

// Appends v and recurses into arrays and objects with depth + 1. The caller has already placed the
// cursor, so a value never writes its own leading indentation.
void appendValue(std::string& out, const json::value& v, JsonIndent indent, int depth) {
    switch (v.kind()) {
        case json::kind::null: out += "null"; break;
        case json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
        case json::kind::int64: out += fmt::format("{}", v.get_int64()); break;
        case json::kind::uint64: out += fmt::format("{}", v.get_uint64()); break;
        case json::kind::double_: appendDouble(out, v.get_double()); break;
        case json::kind::string: appendString(out, v.get_string()); break;
        case json::kind::array: {
            const auto& a = v.get_array();
            // An empty array stays "[]" in indented output too; the general path would put the
            // closing bracket on a line of its own.
            if (a.empty()) {
                out += "[]";
                break;
            }
            out.push_back('[');
            bool first = true;
            for (const auto& item : a) {
                if (!first) out.push_back(',');
                first = false;
                appendNewline(out, indent, depth + 1);
                appendValue(out, item, indent, depth + 1);
            }
            // The closing bracket goes back to the container's own depth, one level left of its
            // items.
            appendNewline(out, indent, depth);
            out.push_back(']');
            break;
        }
        case json::kind::object: {
            const auto& o = v.get_object();
            if (o.empty()) {
                out += "{}";
                break;
            }
            out.push_back('{');
            bool first = true;
            // Members come out in the order the object holds them; nothing is sorted here.
            for (const auto& m : o) {
                if (!first) out.push_back(',');
                first = false;
                appendNewline(out, indent, depth + 1);
                appendString(out, m.key());
                out += indent == JsonIndent::Compact ? ":" : ": ";
                appendValue(out, m.value(), indent, depth + 1);
            }
            appendNewline(out, indent, depth);
            out.push_back('}');
            break;
        }
    }
}

// Names a kind for error texts. The three numeric kinds share "number", as JSON itself does not
// tell them apart.
const char* kindName(json::kind k) {
    switch (k) {
        case json::kind::null: return "null";
        case json::kind::bool_: return "bool";
        case json::kind::int64:
        case json::kind::uint64:
        case json::kind::double_: return "number";
        case json::kind::string: return "string";
        case json::kind::array: return "array";
        case json::kind::object: return "object";
    }
    return "value";
}

}  // namespace

std::string writeJson(const json::value& v, JsonIndent indent) {
    std::string out;
    appendValue(out, v, indent, 0);
    return out;
}

std::string writeJsonString(std::string_view s) {
    std::string out;
    appendString(out, s);
    return out;
}

// Syntax errors come back through ec as an Error holding the parser's message. Anything but white
// space after the first complete value is an error too.
Result<json::value> parseJson(std::string_view text) {
    boost::system::error_code ec;
    json::parse_options opts;
    opts.allow_invalid_utf8 = true;  // the writer turns each invalid byte into \ufffd
    json::value v = json::parse(text, ec, {}, opts);
    if (ec) return Error(ec.message());
    return v;
}

// Finds a member by name without regard to case, or returns null. The loop runs on after a hit, so
// the last match wins: with "Name": 1 before "name": 2, either spelling finds 2. The pointer
// refers into obj and lives no longer than that member.
const json::value* findKey(const json::object& obj, std::string_view key) {
    const json::value* found = nullptr;
    for (const auto& m : obj)
        if (equalFold(m.key(), key)) found = &m.value();
    return found;
}

// A missing key and an explicit null both give the empty string, so callers cannot tell them from
// "". Another type is an error, such as "cannot read number into the string field name".
Result<std::string> stringField(const json::object& obj, std::string_view key) {
    const json::value* v = findKey(obj, key);
    if (v == nullptr || v->is_null()) return std::string();
    if (!v->is_string())
        return Error(fmt::format("cannot read {} into the string field {}", kindName(v->kind()),
                                 key));
    return std::string(v->get_string());
}

// Null counts as an empty object; any other non-object is an error that names what was being read.
// The result is a copy, independent of v.
Result<json::object> asObject(const json::value& v, std::string_view what) {
    if (v.is_null()) return json::object();
    if (!v.is_object())
        return Error(fmt::format("cannot read {} into {}", kindName(v.kind()), what));
    return v.get_object();
}

}  // namespace core
