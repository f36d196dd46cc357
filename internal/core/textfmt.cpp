// Text formatting helpers.
#include "core/textfmt.h"

#include <fmt/format.h>

namespace core {

namespace {
// Walks UTF-8 text held in string views to quote, measure, pad, trim and compare it. quote and
// codePoints step through their input with utf8SeqLen, which returns the sequence length at i (1
// to 4), or 0 when the lead byte, the bytes left or a continuation byte does not fit. That 0 is no
// step width: both callers move on by one byte themselves. padRight measures with codePoints, and
// the two fold comparisons work on toLower copies.
size_t utf8SeqLen(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // 0xC3 >> 5 is 6, so that lead byte announces 2 bytes; a continuation byte such as 0x80
    // matches no pattern and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n <= 1 || i + n > s.size()) return n == 1 ? 1 : 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}
}  // namespace

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = utf8SeqLen(s, i);
        if (n == 0) {
            // Only the one bad byte is escaped, so a lone 0xFF becomes \xff and valid text after
            // it stays readable.
            out += fmt::format("\\x{:02x}", c);
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\x{:02x}", c);
                else
                    out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    out.push_back('"');
    return out;
}

size_t codePoints(std::string_view s) {
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++count) {
        size_t n = utf8SeqLen(s, i);
        // An invalid byte counts as one code point, which also keeps the loop moving.
        i += n == 0 ? 1 : n;
    }
    return count;
}

std::string padRight(std::string_view s, size_t width) {
    std::string out(s);
    size_t n = codePoints(s);
    // The test guards the unsigned subtraction, which would wrap for text already wider than
    // width.
    if (n < width) out.append(width - n, ' ');
    return out;
}

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view trimSpace(std::string_view s) {
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string toLower(std::string_view s) {
    std::string out(s);
    // Only ASCII letters change; bytes of longer UTF-8 sequences fall outside A to Z.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool containsFold(std::string_view haystack, std::string_view needle) {
    return toLower(haystack).find(toLower(needle)) != std::string::npos;
}

bool equalFold(std::string_view a, std::string_view b) { return toLower(a) == toLower(b); }

}  // namespace core
