// Writing JSON values as YAML on libyaml's emitter, the way kubectl prints objects.
#include "base/yaml.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <yaml.h>

#include "base/utf8.h"
#include "base/yaml_scalar.h"

namespace base {

namespace {

// codePointsOf decodes text that validUtf8 has made valid.
std::vector<std::uint32_t> codePointsOf(std::string_view s) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        auto [cp, len] = decodeRune(s, i);
        out.push_back(cp == invalidRune ? 0xFFFD : static_cast<std::uint32_t>(cp));
        i += len;
    }
    return out;
}

// Everything from 0x80 up counts as a letter, non-ASCII digits and punctuation included.
bool isLetter(std::uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}
bool isDigit(std::uint32_t c) {
    return c >= '0' && c <= '9';
}

// keyLess is kubectl's key order: runs of digits compare by their value, and at the first
// difference a letter sorts after anything that is not a letter.
bool keyLess(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        bool al = isLetter(a[i]), bl = isLetter(b[i]);
        if (al && bl) return a[i] < b[i];
        // Just one side is a letter here, and a goes first exactly when that letter is b's: "a10"
        // sorts before "a1b".
        if (al || bl) return bl;
        std::uint64_t an = 0, bn = 0;
        // A zero after a shared nonzero digit is significant, so both values start from 1. For
        // "100" and "12" this compares 100 with 12; without it the rests "00" and "2" would give 0
        // < 2 and put "100" first.
        if (a[i] == '0' || b[i] == '0') {
            for (std::size_t j = i; j-- > 0 && isDigit(a[j]);) {
                if (a[j] != '0') {
                    an = 1;
                    bn = 1;
                    break;
                }
            }
        }
        // The numbers are read from the first difference on, as the shared digits before it cannot
        // change the order. "a2" and "a10" compare 2 with 10, so "a2" goes first.
        std::size_t ai = i, bi = i;
        for (; ai < a.size() && isDigit(a[ai]); ++ai) an = an * 10 + (a[ai] - '0');
        for (; bi < b.size() && isDigit(b[bi]); ++bi) bn = bn * 10 + (b[bi] - '0');
        if (an != bn) return static_cast<std::int64_t>(an) < static_cast<std::int64_t>(bn);
        // Equal values with runs of different length differ in leading zeros: "a1" goes before
        // "a01".
        if (ai != bi) return ai < bi;
        return a[i] < b[i];
    }
    // One key is the beginning of the other and the shorter goes first. Equal keys give false, as
    // a sort's comparison must.
    return a.size() < b.size();
}

// goJsonIntegral returns the text of an integral double as Go's JSON encoder writes it
// (shortest digits, then zeros), which kubectl then reads back as an integer.
std::string goJsonIntegral(double d) {
    // 1500000 comes back as "1.5e+06": mantissa digits "15", one digit before the point and
    // exponent 6 make dp 7, so five zeros are added. The sign is left out here and put back at the
    // end.
    std::string g = formatGoFloat(std::fabs(d), 64);
    std::string digits;
    int exp = 0;
    std::size_t e = g.find('e');
    std::string mant = e == std::string::npos ? g : g.substr(0, e);
    if (e != std::string::npos) exp = std::stoi(g.substr(e + 1));
    std::size_t dot = mant.find('.');
    int intDigits = static_cast<int>(dot == std::string::npos ? mant.size() : dot);
    for (char c : mant)
        if (c != '.') digits.push_back(c);
    int dp = intDigits + exp;
    if (static_cast<int>(digits.size()) < dp)
        digits.append(static_cast<std::size_t>(dp) - digits.size(), '0');
    digits.resize(static_cast<std::size_t>(std::max(dp, 1)));
    return (d < 0 ? "-" : "") + digits;
}

std::string numberText(double d) {
    // From 1e21 on Go's JSON encoder writes an exponent, so such values skip the integer path, as
    // do fractions and the special values.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e21) {
        // Catches negative zero too, which formatGoFloat would print as "-0".
        if (d == 0) return "0";
        // 1500000.0 thus prints as "1500000" and not "1.5e+06". 1e19 still fits uint64 and prints
        // in full; the digits of 1e20 do not, so it falls through to "1e+20".
        YamlScalar r = resolveYamlPlain(goJsonIntegral(d));
        if (r.kind == YamlScalarKind::Int) return std::to_string(r.i);
        if (r.kind == YamlScalarKind::Uint) return std::to_string(r.u);
    }
    return formatGoFloat(d, 64);
}

// Feeds one JSON value to libyaml as a run of events and collects the text in m_out. A Writer
// serves a single write call: the stream is ended and the text moved out. It cannot be copied,
// because the emitter holds the address of m_out.
class Writer final {
  public:
    Writer() {
        yaml_emitter_initialize(&m_emitter);
        yaml_emitter_set_output(&m_emitter, &Writer::append, &m_out);
        // Lets non-ASCII characters through unescaped. restoreVerbatim depends on it, since an
        // escaped private-use character would not match its placeholder.
        yaml_emitter_set_unicode(&m_emitter, 1);
        yaml_emitter_set_width(&m_emitter, 80);
        yaml_emitter_set_indent(&m_emitter, 2);
    }
    ~Writer() { yaml_emitter_delete(&m_emitter); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    std::string write(const json::value& v) {
        // Must see the whole document before the first string is emitted; otherwise freeMark could
        // hand out a character that a later string contains.
        noteMarksIn(v);
        yaml_event_t ev;
        yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING);
        if (!emit(ev)) return "";
        yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1);
        if (!emit(ev) || !node(v)) return "";
        yaml_document_end_event_initialize(&ev, 1);
        if (!emit(ev)) return "";
        yaml_stream_end_event_initialize(&ev);
        if (!emit(ev) || !yaml_emitter_flush(&m_emitter)) return "";
        // Comes after the flush because libyaml buffers its output, and a placeholder still in the
        // buffer would not be found.
        restoreVerbatim();
        // libyaml ends a document after a "|+" block with "..."; kubectl's printer does not.
        if (m_out.size() >= 5 && m_out.compare(m_out.size() - 5, 5, "\n...\n") == 0)
            m_out.resize(m_out.size() - 4);
        return std::move(m_out);
    }

  private:
    // libyaml's write callback; returning 1 reports success.
    static int append(void* data, unsigned char* buffer, size_t size) {
        static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
        return 1;
    }

    // libyaml takes over the event and frees it even when the call fails, so callers must not
    // delete it.
    bool emit(yaml_event_t& ev) { return yaml_emitter_emit(&m_emitter, &ev) != 0; }

    // Null anchor and tag with both implicit flags set keep tags out of the output. The style is a
    // request: where plain syntax would not hold, as for "a: b", libyaml quotes the text itself.
    bool scalar(std::string_view text, yaml_scalar_style_t style) {
        yaml_event_t ev;
        yaml_scalar_event_initialize(&ev, nullptr, nullptr,
                                     reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data())),
                                     static_cast<int>(text.size()), 1, 1, style);
        return emit(ev);
    }

    // Picks the style so that the text reads back as a string: a literal block when it has a line
    // break, double quotes for text such as "yes", "12", "1:30" or the empty string, plain
    // otherwise. With no mark left, text starting with a byte order mark takes this path too.
    bool string(std::string_view raw, bool key = false) {
        std::string s = validUtf8(raw);
        if (s.rfind("\xEF\xBB\xBF", 0) == 0) {
            if (auto mark = freeMark()) return bomString(s, *mark);
        }
        yaml_scalar_style_t style = YAML_PLAIN_SCALAR_STYLE;
        if (s.find('\n') != std::string::npos)
            style = YAML_LITERAL_SCALAR_STYLE;
        else if (resolveYamlPlain(s).kind != YamlScalarKind::String || isYamlBase60(s) ||
                 (key && s == "<<"))  // a plain "<<" key reads back as a merge key
            style = YAML_DOUBLE_QUOTED_SCALAR_STYLE;
        return scalar(s, style);
    }

    // Placeholders begin with a private-use character that no text of the document holds, so
    // the search after emitting finds only them.
    static constexpr std::uint32_t kFirstMark = 0xE000;
    static constexpr std::uint32_t kMarks = 0x1900;  // U+E000 to U+F8FF

    // Walks keys and values recursively and records which private-use characters occur. It reads
    // the raw text, so an undecodable place advances one byte and the scan goes on.
    void noteMarksIn(const json::value& v) {
        auto note = [&](std::string_view text) {
            for (std::size_t i = 0; i < text.size();) {
                auto [cp, len] = decodeRune(text, i);
                if (cp != invalidRune && cp >= kFirstMark && cp < kFirstMark + kMarks)
                    m_usedMarks[cp - kFirstMark] = true;
                i += cp == invalidRune ? 1 : len;
            }
        };
        switch (v.kind()) {
            case json::kind::string:
                note(v.get_string());
                break;
            case json::kind::array:
                for (const auto& item : v.get_array()) noteMarksIn(item);
                break;
            case json::kind::object:
                for (const auto& kv : v.get_object()) {
                    note(kv.key());
                    noteMarksIn(kv.value());
                }
                break;
            default:
                break;
        }
    }

    // Hands out each mark at most once, so no two placeholders are alike. If the document itself
    // contains U+E000, the first mark given is U+E001.
    std::optional<std::uint32_t> freeMark() {
        while (m_nextMark < kMarks && m_usedMarks[m_nextMark]) ++m_nextMark;
        if (m_nextMark >= kMarks) return std::nullopt;
        return kFirstMark + m_nextMark++;
    }

    // kubectl's printer escapes every character of a string that begins with a byte order mark.
    // libyaml escapes only the mark, so such a string goes out as a placeholder of the same
    // length (a private-use character, then "x") that is replaced after emitting.
    bool bomString(const std::string& s, std::uint32_t mark) {
        std::string quoted = "\"";
        for (std::uint32_t cp : codePointsOf(s)) quoted += escapeAll(cp);
        quoted += "\"";
        // The three-byte UTF-8 form, which fits the whole mark range: U+E000 becomes EE 80 80.
        std::string placeholder{static_cast<char>(0xE0 | (mark >> 12)),
                                static_cast<char>(0x80 | ((mark >> 6) & 0x3F)),
                                static_cast<char>(0x80 | (mark & 0x3F))};
        // The subtraction cannot go below zero, as s begins with the three-byte order mark. Equal
        // length matters because libyaml looks at a key's byte length when it chooses between the
        // simple form and "? ".
        placeholder.append(s.size() - 3, 'x');
        // The quotes belong to both texts, so the replacement swaps the whole scalar.
        m_verbatim.emplace_back("\"" + placeholder + "\"", std::move(quoted));
        return scalar(placeholder, YAML_DOUBLE_QUOTED_SCALAR_STYLE);
    }

    static std::string escapeAll(std::uint32_t cp) {
        switch (cp) {
            case 0x00:
                return "\\0";
            case 0x07:
                return "\\a";
            case 0x08:
                return "\\b";
            case 0x09:
                return "\\t";
            case 0x0A:
                return "\\n";
            case 0x0B:
                return "\\v";
            case 0x0C:
                return "\\f";
            case 0x0D:
                return "\\r";
            case 0x1B:
                return "\\e";
            case 0x22:
                return "\\\"";
            case 0x5C:
                return "\\\\";
            case 0x85:
                return "\\N";
            case 0xA0:
                return "\\_";
            case 0x2028:
                return "\\L";
            case 0x2029:
                return "\\P";
            default:
                break;
        }
        if (cp <= 0xFF) return fmt::format("\\x{:02X}", cp);
        if (cp <= 0xFFFF) return fmt::format("\\u{:04X}", cp);
        return fmt::format("\\U{:08X}", cp);
    }

    // m_verbatim is in the order of emission, so each search can start behind the last replacement
    // and never rescans inserted text.
    void restoreVerbatim() {
        std::size_t from = 0;
        for (const auto& [placeholder, text] : m_verbatim) {
            std::size_t at = m_out.find(placeholder, from);
            if (at == std::string::npos) continue;
            m_out.replace(at, placeholder.size(), text);
            from = at + text.size();
        }
    }

    // Emits one value and, by recursion, all below it. The first event that fails ends the walk,
    // and write then returns an empty text.
    bool node(const json::value& v) {
        switch (v.kind()) {
            case json::kind::null:
                return scalar("null", YAML_PLAIN_SCALAR_STYLE);
            case json::kind::bool_:
                return scalar(v.get_bool() ? "true" : "false", YAML_PLAIN_SCALAR_STYLE);
            case json::kind::int64:
                return scalar(std::to_string(v.get_int64()), YAML_PLAIN_SCALAR_STYLE);
            case json::kind::uint64: {
                // kubectl's object model holds integers beyond int64 as float64.
                std::uint64_t u = v.get_uint64();
                // 9223372036854775808 becomes a double whose shortest digits are
                // 9.223372036854776e+18, so it is written as 9223372036854776000.
                if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return scalar(numberText(static_cast<double>(u)), YAML_PLAIN_SCALAR_STYLE);
                return scalar(std::to_string(u), YAML_PLAIN_SCALAR_STYLE);
            }
            case json::kind::double_:
                return scalar(numberText(v.get_double()), YAML_PLAIN_SCALAR_STYLE);
            case json::kind::string:
                return string(v.get_string());
            case json::kind::array: {
                yaml_event_t ev;
                // Block style is asked for, but libyaml writes an empty sequence as [].
                yaml_sequence_start_event_initialize(&ev, nullptr, nullptr, 1,
                                                     YAML_BLOCK_SEQUENCE_STYLE);
                if (!emit(ev)) return false;
                for (const auto& item : v.get_array())
                    if (!node(item)) return false;
                yaml_sequence_end_event_initialize(&ev);
                return emit(ev);
            }
            case json::kind::object: {
                const auto& obj = v.get_object();
                // The code points are decoded once per key so that the sort need not repeat it.
                // value points into the caller's object, which outlives the list.
                struct Member {
                    std::string key;
                    std::vector<std::uint32_t> runes;
                    const json::value* value;
                };
                std::vector<Member> members;
                members.reserve(obj.size());
                for (const auto& kv : obj) {
                    std::string key = validUtf8(kv.key());
                    // Decoded before the next line moves key away.
                    auto runes = codePointsOf(key);
                    members.push_back({std::move(key), std::move(runes), &kv.value()});
                }
                // Stable, so keys that are equal after validUtf8 keep their order in the object.
                std::stable_sort(
                    members.begin(), members.end(),
                    [](const Member& a, const Member& b) { return keyLess(a.runes, b.runes); });
                yaml_event_t ev;
                yaml_mapping_start_event_initialize(&ev, nullptr, nullptr, 1,
                                                    YAML_BLOCK_MAPPING_STYLE);
                if (!emit(ev)) return false;
                for (const auto& m : members)
                    if (!string(m.key, true) || !node(*m.value)) return false;
                yaml_mapping_end_event_initialize(&ev);
                return emit(ev);
            }
        }
        return false;
    }

    yaml_emitter_t m_emitter{};
    std::string m_out;
    // Pairs of quoted placeholder and final quoted text, in the order they were emitted.
    std::vector<std::pair<std::string, std::string>> m_verbatim;
    std::vector<bool> m_usedMarks = std::vector<bool>(kMarks);
    // An offset from kFirstMark, not a code point; marks below it are used by the document or
    // already handed out.
    std::uint32_t m_nextMark = 0;
};

}  // namespace

// Makes a new Writer for each call; an empty result means the emitter failed.
std::string writeYaml(const json::value& v) {
    Writer w;
    return w.write(v);
}

}  // namespace base
