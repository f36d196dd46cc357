// Text formatting helpers.
#include "base/textfmt.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/utf8.h"

namespace base {

namespace {

// Beyond the listed code points, the range U+2000 to U+200A covers the typographic blanks; U+200B,
// the zero-width space, lies just past it and is not white space here. trimSpace relies on this
// set at both ends.
bool isUnicodeSpace(char32_t r) {
    switch (r) {
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case ' ':
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return r >= 0x2000 && r <= 0x200A;
    }
}

// isPrint approximates the printable set of %q: everything but controls, format characters,
// separators other than the ASCII blank, private use and noncharacters.
bool isPrint(char32_t r) {
    if (r < 0x20 || (r >= 0x7F && r <= 0x9F)) return false;
    if (r == 0xA0 || r == 0xAD || r == 0x61C || r == 0x6DD || r == 0x70F || r == 0x180E ||
        r == 0x1680 || r == 0xFEFF)
        return false;
    // The mask test catches the last two code points of every plane: 0x1FFFF & 0xFFFE gives
    // 0xFFFE, as does 0xFFFE itself.
    if ((r >= 0x600 && r <= 0x605) || (r >= 0x2000 && r <= 0x200F) ||
        (r >= 0x2028 && r <= 0x202F) || (r >= 0x205F && r <= 0x206F) || r == 0x3000 ||
        (r >= 0xFFF9 && r <= 0xFFFB) || (r >= 0xE000 && r <= 0xF8FF) ||
        (r >= 0xFDD0 && r <= 0xFDEF) || (r & 0xFFFE) == 0xFFFE || r >= 0xF0000 ||
        (r >= 0xE0000 && r <= 0xE007F))
        return false;
    return true;
}

}  // namespace

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        auto [r, n] = decodeRune(s, i);
        // An undecodable byte is written as its raw value and skipped alone, so decoding resumes
        // at the very next byte and no input byte is lost.
        if (r == invalidRune) {
            out += fmt::format("\\x{:02x}", c);
            ++i;
            continue;
        }
        switch (r) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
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
            case '\v':
                out += "\\v";
                break;
            default:
                if (isPrint(r))
                    out.append(s.substr(i, n));
                else if (r < 0x80)
                    out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
                else if (r < 0x10000)
                    out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
                else
                    out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
        }
        i += n;
    }
    out.push_back('"');
    return out;
}

// The loop header advances count once per decoded rune, while the body moves i by that rune's byte
// length.
size_t codePoints(std::string_view s) {
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++count) i += decodeRune(s, i).second;
    return count;
}

std::string padRight(std::string_view s, size_t width) {
    std::string out(s);
    size_t n = codePoints(s);
    // Both values are unsigned, so without this test a text longer than width would make width - n
    // wrap to a huge count. The width counts code points, not bytes: "é" takes two bytes but still
    // gets two blanks at width 3.
    if (n < width) out.append(width - n, ' ');
    return out;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        // After a final newline start equals text.size(), which find and substr both accept, so
        // the next pass adds the empty last line and returns.
        start = end + 1;
    }
}

// Trims first, so trailing newlines do not use up the line budget, then cuts by lines and after
// that by bytes. With "a\nb\nc\n" and maxLines 2, the scan meets its second newline from the end
// just after "a", leaving "b\nc" behind the ellipsis.
std::string lastLines(std::string_view text, size_t maxLines, size_t maxChars) {
    const std::string_view all = trimSpace(text);
    std::string_view tail = all;
    // From the end, so a long output is not cut into lines first.
    size_t lines = 0;
    for (size_t i = all.size(); i > 0; --i) {
        if (all[i - 1] != '\n') continue;
        if (++lines == maxLines) {
            // i is one past the newline found, so the tail starts with the line's first character.
            tail = all.substr(i);
            break;
        }
    }
    if (tail.size() > maxChars) {
        size_t from = tail.size() - maxChars;
        // Not inside a character: continuation bytes are 10xxxxxx.
        while (from < tail.size() && (static_cast<unsigned char>(tail[from]) & 0xC0) == 0x80)
            ++from;
        // Moving from forward past continuation bytes can only shorten the tail, so it stays
        // within maxChars. The ellipsis added below is not counted in that limit.
        tail = tail.substr(from);
    }
    // tail is always a suffix of all, so equal sizes mean that nothing was cut. Otherwise tail is
    // trimmed again, since the cut may have landed on blanks.
    if (tail.size() == all.size()) return std::string(all);
    return "\u2026" + std::string(trimSpace(tail));
}

std::string_view trimSpace(std::string_view s) {
    while (!s.empty()) {
        auto [r, n] = decodeRune(s, 0);
        if (!isUnicodeSpace(r)) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        // The last rune starts at most three continuation bytes before the end.
        size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        // The backward search only guesses where the last rune starts. If decoding there does not
        // end exactly at the end of s, the closing bytes are no whole rune and trimming stops.
        // U+3000, stored as E3 80 80, is found two bytes back and removed whole.
        auto [r, n] = decodeRune(s, start);
        if (start + n != s.size() || !isUnicodeSpace(r)) break;
        s.remove_suffix(n);
    }
    return s;
}

std::string formatSize(size_t bytes) {
    // The lower bound keeps 0, which every unit divides, from becoming "0 MiB"; it ends up as "0
    // bytes". Sizes are never rounded: 1536 stays "1536 bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// Bytes of multi-byte UTF-8 characters lie outside A to Z, so they pass through untouched.
std::string toLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string toUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string formatList(const std::vector<std::string>& items) {
    return "[" + join(items, " ") + "]";
}

namespace {

bool isAscii(std::string_view s) {
    // The bytes are read as unsigned char because a plain char may be signed, and then no byte
    // would ever compare as 0x80 or more.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Simple folding maps one code point to one code point, so "ß" does not become "ss".
char32_t foldRune(char32_t c) {
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

}  // namespace

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.append(sep);
        out += parts[i];
    }
    return out;
}

std::string foldCase(std::string_view s) {
    // For pure ASCII, folding equals lower-casing, so this shortcut skips the decoding without
    // changing the result.
    if (isAscii(s)) return toLower(s);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto [r, n] = decodeRune(s, i);
        if (r == invalidRune)
            out.push_back(s[i]);
        else
            appendRune(out, foldRune(r));
        i += n;
    }
    return out;
}

bool containsFold(std::string_view haystack, std::string_view needle) {
    // Both sides are folded before the byte search. An empty needle is found in every haystack.
    return foldCase(haystack).find(foldCase(needle)) != std::string::npos;
}

bool equalFold(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
            if (x != y) return false;
        }
        return true;
    }
    // Lengths cannot be compared first here, because folding may change the byte count: the Kelvin
    // sign U+212A takes three bytes and folds to the one-byte "k", so the two are equal.
    return foldCase(a) == foldCase(b);
}

std::string formatCounts(const std::map<std::string, std::int64_t>& counts) {
    std::string out = "map[";
    bool first = true;
    // std::map iterates in key order, which makes the text the same for equal maps; an empty map
    // gives "map[]".
    for (const auto& [key, count] : counts) {
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        out += std::to_string(count);
    }
    return out + "]";
}

}  // namespace base
