// The JSON writer and reader helpers.
#include "base/json.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>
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

// isUnderflow reports whether a decimal number that std::from_chars found out of range is
// too small rather than too large: its first significant digit sits below the decimal point.
bool isUnderflow(std::string_view num) {
    if (!num.empty() && (num.front() == '-' || num.front() == '+')) num.remove_prefix(1);
    const size_t e = num.find_first_of("eE");
    std::string_view mant = num.substr(0, e);
    long long exp = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = num.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        for (char c : digits) {
            exp = exp * 10 + (c - '0');
            if (exp > 1000000000) break;  // far beyond any double either way
        }
        if (negative) exp = -exp;
    }
    const size_t dot = mant.find('.');
    const std::string_view intPart = mant.substr(0, dot);
    long long magnitude = 0;  // decimal exponent of the first significant digit
    const size_t firstInt = intPart.find_first_not_of('0');
    if (firstInt != std::string_view::npos) {
        magnitude = static_cast<long long>(intPart.size() - firstInt) - 1;
    } else if (dot != std::string_view::npos) {
        const std::string_view frac = mant.substr(dot + 1);
        const size_t first = frac.find_first_not_of('0');
        magnitude = first == std::string_view::npos ? 0 : -static_cast<long long>(first) - 1;
    }
    return magnitude + exp < 0;
}

// Builder is the parse handler behind parseJson. It differs from Boost's own value builder in
// three points: a repeated member name moves to the position of its last occurrence, so that
// "last one wins" lookups ignoring case see members in input order; each number's text is read
// correctly rounded with std::from_chars, refusing values beyond the range of a double; and it
// can skip the members a reader does not want and hand list items on one by one.
class Builder {
  public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    // result shares the values' storage: a move between two storages would copy the document.
    Builder(json::storage_ptr sp, JsonReadOptions read)
        : result(sp), m_sp(std::move(sp)), m_read(read), m_next(read.keep) {}

    json::value result;
    std::string error;  // set when a handler refused the input
    ErrorKind errorKind = ErrorKind::Other;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_object_begin(boost::system::error_code&) { return open(true); }
    bool on_object_end(std::size_t, boost::system::error_code& ec) { return refused(close(), ec); }
    bool on_array_begin(boost::system::error_code&) { return open(false); }
    bool on_array_end(std::size_t, boost::system::error_code& ec) { return refused(close(), ec); }
    bool on_key_part(json::string_view s, std::size_t, boost::system::error_code&) {
        if (m_skip == 0) m_text.append(s.data(), s.size());
        return true;
    }
    bool on_key(json::string_view s, std::size_t, boost::system::error_code&) {
        if (m_skip > 0) return true;
        m_text.append(s.data(), s.size());
        Frame& top = m_stack.back();
        m_skipNext = false;
        m_next = nullptr;
        m_nextIsItems = false;
        if (m_read.items != nullptr && m_stack.size() == 1) {
            // Of a list only its items are read, each with the fields kept.
            m_nextIsItems = m_text == "items";
            m_skipNext = !m_nextIsItems;
            m_next = m_read.keep;
            if (m_nextIsItems && m_read.items->begin) m_read.items->begin();
        } else if (top.fields != nullptr) {
            m_next = top.fields->child(m_text);
            m_skipNext = m_next == nullptr;
        }
        top.key.swap(m_text);
        m_text.clear();
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, boost::system::error_code&) {
        if (!skipping()) m_text.append(s.data(), s.size());
        return true;
    }
    bool on_string(json::string_view s, std::size_t, boost::system::error_code&) {
        if (skipScalar()) return true;
        m_text.append(s.data(), s.size());
        emit(json::string(m_text, m_sp));
        m_text.clear();
        return true;
    }
    bool on_number_part(json::string_view s, boost::system::error_code&) {
        m_number.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, json::string_view, boost::system::error_code&) {
        m_number.clear();
        return skipScalar() || emit(json::value(i, m_sp));
    }
    bool on_uint64(std::uint64_t u, json::string_view, boost::system::error_code&) {
        m_number.clear();
        return skipScalar() || emit(json::value(u, m_sp));
    }
    // A skipped number is still checked: the text is refused as a whole document would be.
    bool on_double(double, json::string_view s, boost::system::error_code& ec) {
        m_number.append(s.data(), s.size());
        double d = 0;
        const char* first = m_number.data();
        const char* last = first + m_number.size();
        auto [end, err] = std::from_chars(first, last, d);
        if (err == std::errc::result_out_of_range && isUnderflow(m_number)) {
            d = m_number.front() == '-' ? -0.0 : 0.0;
        } else if (err != std::errc() || end != last) {
            error = fmt::format("number {} is out of range", m_number);
            ec = json::error::exponent_overflow;
            return false;
        }
        m_number.clear();
        return skipScalar() || emit(json::value(d, m_sp));
    }
    bool on_bool(bool b, boost::system::error_code&) {
        return skipScalar() || emit(json::value(b, m_sp));
    }
    bool on_null(boost::system::error_code&) {
        return skipScalar() || emit(json::value(nullptr, m_sp));
    }
    bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(json::string_view, boost::system::error_code&) { return true; }

  private:
    // refused stops the parser when a handler step failed.
    static bool refused(bool ok, boost::system::error_code& ec) {
        if (!ok) ec = json::error::syntax;
        return ok;
    }

    // Frame is an open container. Its members collect in plain vectors and the container is
    // built once, at its exact size, when it closes: growing it in the arena member by member
    // would leave every outgrown buffer behind until the whole document is freed.
    struct Frame {
        bool isObject = false;
        const JsonFields* fields = nullptr;  // what is kept inside; nullptr keeps all
        bool items = false;                  // the top-level "items" handed on one by one
        std::string key;                     // the key of the member being read
        std::vector<std::string> keys;
        std::vector<json::value> values;
    };

    bool skipping() const { return m_skip > 0 || m_skipNext; }

    // skipScalar reports whether a scalar just read is dropped, ending a pending skip.
    bool skipScalar() {
        if (m_skip > 0) return true;
        if (!m_skipNext) return false;
        m_skipNext = false;
        return true;
    }

    bool open(bool isObject) {
        if (m_skip > 0 || m_skipNext) {
            m_skipNext = false;
            ++m_skip;
            return true;
        }
        const bool items = m_nextIsItems && m_stack.size() == 1 && !isObject;
        m_nextIsItems = false;
        m_stack.push_back(Frame{isObject, nextFields(), items, {}, {}, {}});
        return true;
    }

    bool close() {
        if (m_skip > 0) {
            --m_skip;
            return true;
        }
        return pop();
    }

    // nextFields is what is kept of the value about to start.
    const JsonFields* nextFields() const {
        if (m_stack.empty()) return m_read.keep;
        const Frame& top = m_stack.back();
        return top.isObject ? m_next : top.fields;
    }

    bool pop() {
        Frame f = std::move(m_stack.back());
        m_stack.pop_back();
        if (!f.isObject) {
            json::array arr(m_sp);
            arr.reserve(f.values.size());
            for (auto& v : f.values) arr.push_back(std::move(v));
            return emit(std::move(arr));
        }
        if (m_read.uniqueNames)
            if (const std::string* name = repeatedName(f)) {
                error = fmt::format("member {} appears twice", quote(*name));
                errorKind = ErrorKind::Conflict;
                return false;
            }
        return emit(objectOf(f));
    }

    // repeatedName returns a name that occurs twice in the object, or nullptr.
    static const std::string* repeatedName(const Frame& f) {
        std::unordered_map<std::string_view, bool> seen;
        seen.reserve(f.keys.size());
        for (const auto& k : f.keys)
            if (!seen.emplace(k, true).second) return &k;
        return nullptr;
    }

    // objectOf builds the object; a repeated name keeps its last value, at the position of its
    // last occurrence. Repeats are rare, so members go straight in and only a repeat takes the
    // slower way.
    json::object objectOf(Frame& f) const {
        json::object obj(m_sp);
        obj.reserve(f.keys.size());
        for (std::size_t i = 0; i < f.keys.size(); ++i) {
            // emplace leaves the value alone when the name is already there.
            if (obj.emplace(f.keys[i], std::move(f.values[i])).second) continue;
            for (std::size_t k = 0; k < i; ++k) f.values[k] = std::move(obj.begin()[k].value());
            return objectWithRepeats(f);
        }
        return obj;
    }

    // objectWithRepeats finds the last occurrence of each name in linear time.
    json::object objectWithRepeats(Frame& f) const {
        json::object obj(m_sp);
        obj.reserve(f.keys.size());
        std::unordered_map<std::string_view, std::size_t> last;
        last.reserve(f.keys.size());
        for (std::size_t i = 0; i < f.keys.size(); ++i) last.insert_or_assign(f.keys[i], i);
        for (std::size_t i = 0; i < f.keys.size(); ++i)
            if (last[f.keys[i]] == i) obj.emplace(f.keys[i], std::move(f.values[i]));
        return obj;
    }

    bool emit(json::value v) {
        if (m_stack.empty()) {
            result = std::move(v);
            return true;
        }
        Frame& top = m_stack.back();
        if (top.items) {
            m_read.items->item(std::move(v));
            return true;
        }
        if (top.isObject) top.keys.push_back(std::move(top.key));
        top.values.push_back(std::move(v));
        return true;
    }

    json::storage_ptr m_sp;
    JsonReadOptions m_read;
    const JsonFields* m_next = nullptr;  // what is kept of the member whose key was just read
    bool m_skipNext = false;             // the member whose key was just read is skipped
    bool m_nextIsItems = false;          // ... and is the top-level "items"
    int m_skip = 0;                      // depth inside a skipped container
    std::vector<Frame> m_stack;
    std::string m_text;
    std::string m_number;
};

}  // namespace

struct JsonFields::Member {
    std::string name;
    JsonFields fields;
};

JsonFields::JsonFields() = default;
JsonFields::~JsonFields() = default;
JsonFields::JsonFields(JsonFields&&) noexcept = default;
JsonFields& JsonFields::operator=(JsonFields&&) noexcept = default;

JsonFields::JsonFields(std::initializer_list<std::initializer_list<std::string_view>> paths) {
    for (const auto& p : paths) add(p);
}

void JsonFields::add(std::initializer_list<std::string_view> path) {
    JsonFields* at = this;
    for (std::string_view name : path) at = &at->at(name);
    at->m_whole = true;
}

JsonFields& JsonFields::at(std::string_view name) {
    for (auto& m : m_members)
        if (m->name == name) return m->fields;
    m_members.push_back(std::make_unique<Member>(Member{std::string(name), {}}));
    return m_members.back()->fields;
}

const JsonFields* JsonFields::child(std::string_view name) const {
    if (m_whole) return this;
    for (const auto& m : m_members)
        if (equalFold(m->name, name)) return &m->fields;
    return nullptr;
}

struct JsonParser::Impl {
    Impl(json::storage_ptr sp, JsonReadOptions read) : parser(options(), std::move(sp), read) {}

    static json::parse_options options() {
        json::parse_options opts;
        opts.allow_invalid_utf8 = true;  // the writer turns each invalid byte into \ufffd
        opts.max_depth = 1000;           // deep enough for any object a cluster returns
        return opts;
    }

    Status step(bool more, std::string_view data) {
        boost::system::error_code ec;
        std::size_t used = 0;
        try {
            used = parser.write_some(more, data.data(), data.size(), ec);
        } catch (const std::exception& e) {
            return Error(e.what());
        }
        const std::size_t at = offset + used;
        offset += data.size();
        if (!parser.handler().error.empty())
            return Error(fmt::format("{} at offset {}", parser.handler().error, at),
                         parser.handler().errorKind);
        if (ec) return Error(fmt::format("{} at offset {}", ec.message(), at));
        if (used < data.size()) return Error(fmt::format("extra data at offset {}", at));
        return ok();
    }

    json::basic_parser<Builder> parser;
    std::size_t offset = 0;
    bool failed = false;
};

JsonParser::JsonParser(json::storage_ptr sp, JsonReadOptions read)
    : m_impl(std::make_unique<Impl>(std::move(sp), read)) {}
JsonParser::~JsonParser() = default;

Status JsonParser::write(std::string_view data) {
    if (m_impl->failed) return Error("json parser already failed");
    auto st = m_impl->step(true, data);
    if (!st) m_impl->failed = true;
    return st;
}

Result<json::value> JsonParser::finish() {
    if (m_impl->failed) return Error("json parser already failed");
    if (auto st = m_impl->step(false, {}); !st) {
        m_impl->failed = true;
        return st.error();
    }
    return std::move(m_impl->parser.handler().result);
}

Result<json::value> parseJson(std::string_view text, JsonReadOptions read) {
    JsonParser parser({}, read);
    if (auto st = parser.write(text); !st) return st.error();
    return parser.finish();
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
