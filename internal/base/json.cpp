// The JSON writer and reader helpers.
#include "base/json.h"

#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <boost/json/basic_parser_impl.hpp>

#include "base/textfmt.h"
#include "base/utf8.h"

namespace base {
namespace {

void appendString(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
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
        auto [r, n] = decodeRune(s, i);
        if (r == invalidRune) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
            out += (s[i + 2] == '\xA8') ? "\\u2028" : "\\u2029";
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    out.push_back('"');
}

void appendNewline(std::string& out, JsonIndent indent, int depth) {
    if (indent == JsonIndent::Compact) return;
    out.push_back('\n');
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

// appendDouble writes the shortest text that reads back as d: plain decimals for magnitudes
// from 1e-6 up to 1e21, exponent form outside ("1e+21", "1e-7"). NaN and infinities, which
// JSON cannot hold, become null.
void appendDouble(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    double a = std::fabs(d);
    bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d,
                             exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buf, res.ptr);
    // "1e-07" is written "1e-7".
    size_t n = text.size();
    if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0')
        text.erase(n - 2, 1);
    out += text;
}

void appendValue(std::string& out, const json::value& v, JsonIndent indent, int depth) {
    switch (v.kind()) {
        case json::kind::null:
            out += "null";
            break;
        case json::kind::bool_:
            out += v.get_bool() ? "true" : "false";
            break;
        case json::kind::int64:
            out += fmt::format("{}", v.get_int64());
            break;
        case json::kind::uint64:
            out += fmt::format("{}", v.get_uint64());
            break;
        case json::kind::double_:
            appendDouble(out, v.get_double());
            break;
        case json::kind::string:
            appendString(out, v.get_string());
            break;
        case json::kind::array: {
            const auto& a = v.get_array();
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

const char* kindName(json::kind k) {
    switch (k) {
        case json::kind::null:
            return "null";
        case json::kind::bool_:
            return "bool";
        case json::kind::int64:
        case json::kind::uint64:
        case json::kind::double_:
            return "number";
        case json::kind::string:
            return "string";
        case json::kind::array:
            return "array";
        case json::kind::object:
            return "object";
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

namespace {

// Builder is the parse handler behind parseJson. It differs from Boost's own value builder in
// one point: a repeated member name moves to the position of its last occurrence, so that
// "last one wins" lookups ignoring case see members in input order.
class Builder {
  public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    json::value result;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_object_begin(boost::system::error_code&) {
        m_stack.push_back(Frame{json::object(), {}});
        return true;
    }
    bool on_object_end(std::size_t, boost::system::error_code&) { return pop(); }
    bool on_array_begin(boost::system::error_code&) {
        m_stack.push_back(Frame{json::array(), {}});
        return true;
    }
    bool on_array_end(std::size_t, boost::system::error_code&) { return pop(); }
    bool on_key_part(json::string_view s, std::size_t, boost::system::error_code&) {
        m_text.append(s.data(), s.size());
        return true;
    }
    bool on_key(json::string_view s, std::size_t, boost::system::error_code&) {
        m_text.append(s.data(), s.size());
        m_stack.back().key.swap(m_text);
        m_text.clear();
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, boost::system::error_code&) {
        m_text.append(s.data(), s.size());
        return true;
    }
    bool on_string(json::string_view s, std::size_t, boost::system::error_code&) {
        m_text.append(s.data(), s.size());
        emit(json::string(m_text));
        m_text.clear();
        return true;
    }
    bool on_number_part(json::string_view, boost::system::error_code&) { return true; }
    bool on_int64(std::int64_t i, json::string_view, boost::system::error_code&) { return emit(i); }
    bool on_uint64(std::uint64_t u, json::string_view, boost::system::error_code&) {
        return emit(u);
    }
    bool on_double(double d, json::string_view, boost::system::error_code&) { return emit(d); }
    bool on_bool(bool b, boost::system::error_code&) { return emit(b); }
    bool on_null(boost::system::error_code&) { return emit(nullptr); }
    bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(json::string_view, boost::system::error_code&) { return true; }

  private:
    struct Frame {
        json::value container;
        std::string key;
    };

    bool pop() {
        json::value v = std::move(m_stack.back().container);
        m_stack.pop_back();
        return emit(std::move(v));
    }

    bool emit(json::value v) {
        if (m_stack.empty()) {
            result = std::move(v);
            return true;
        }
        Frame& top = m_stack.back();
        if (top.container.is_array()) {
            top.container.get_array().push_back(std::move(v));
            return true;
        }
        json::object& obj = top.container.get_object();
        obj.stable_erase(top.key);
        obj.emplace(top.key, std::move(v));
        return true;
    }

    std::vector<Frame> m_stack;
    std::string m_text;
};

}  // namespace

Result<json::value> parseJson(std::string_view text) {
    json::parse_options opts;
    opts.allow_invalid_utf8 = true;  // the writer turns each invalid byte into \ufffd
    opts.max_depth = 1000;           // deep enough for any object a cluster returns
    json::basic_parser<Builder> parser(opts);
    boost::system::error_code ec;
    std::size_t used = 0;
    try {
        used = parser.write_some(false, text.data(), text.size(), ec);
    } catch (const std::exception& e) {
        return Error(e.what());
    }
    if (ec) return Error(fmt::format("{} at offset {}", ec.message(), used));
    if (used < text.size()) return Error(fmt::format("extra data at offset {}", used));
    return std::move(parser.handler().result);
}

const json::value* findKey(const json::object& obj, std::string_view key) {
    const json::value* found = nullptr;
    for (const auto& m : obj)
        if (equalFold(m.key(), key)) found = &m.value();
    return found;
}

Result<std::string> stringField(const json::object& obj, std::string_view key) {
    const json::value* v = findKey(obj, key);
    if (v == nullptr || v->is_null()) return std::string();
    if (!v->is_string())
        return Error(
            fmt::format("cannot read {} into the string field {}", kindName(v->kind()), key));
    return std::string(v->get_string());
}

Result<json::object> asObject(const json::value& v, std::string_view what) {
    if (v.is_null()) return json::object();
    if (!v.is_object())
        return Error(fmt::format("cannot read {} into {}", kindName(v.kind()), what));
    return v.get_object();
}

}  // namespace base
