// YAML 1.1 plain-scalar typing and Go-style number text, shared by the YAML reader and writer.
#include "base/yaml_scalar.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace base {

namespace {

// Decides what type an unquoted YAML scalar has and prints doubles in Go's shortest form.
// resolveYamlPlain filters on the first character, looks the text up in kNamed, then tries
// timestamp, int64, uint64 and float in that order; what none of them takes stays a string.
// Helpers that take a view by reference cut off what they have read, so the caller goes on with
// the rest. formatGoFloat lays out the digits and the point position that shortestDigits finds.
// The one lasting object is the C locale, made on first use.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isDigit(c)) return false;
    return true;
}

// Letters past f give 16 or more and characters that are no letter or digit give 99, so the single
// test d >= base in parseBase0 refuses a wrong digit in each base it uses.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// parseBase0 reads an unsigned number the way Go's ParseUint(s, 0, 64) does: 0x, 0o, 0b
// prefixes, a leading 0 for octal, decimal otherwise.
bool parseBase0(std::string_view s, std::uint64_t& out) {
    int base = 10;
    if (s.size() > 1 && s[0] == '0') {
        char p = s[1];
        if (p == 'x' || p == 'X') {
            base = 16;
            s.remove_prefix(2);
        } else if (p == 'o' || p == 'O') {
            base = 8;
            s.remove_prefix(2);
        } else if (p == 'b' || p == 'B') {
            base = 2;
            s.remove_prefix(2);
        } else {
            // The leading 0 stays in s because it adds nothing to the value: "012" gives 10. "0"
            // alone has no second character and stays decimal. "089" fails on the 8, and
            // resolveYamlPlain then reads it as the float 89.
            base = 8;
        }
    }
    // A bare prefix such as "0x" has no digits left and is refused.
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        int d = digitValue(c);
        if (d >= base) return false;
        // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently. In
        // base 10 with v = 1844674407370955161, a next digit 5 still fits and gives the uint64
        // maximum, while 6 is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) /
                    static_cast<unsigned>(base))
            return false;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    out = v;
    return true;
}

// Takes one sign and leaves the rest to parseBase0, which knows none: "-0x10" gives -16 and "--5"
// fails. out is written only on success.
bool parseGoInt(std::string_view s, std::int64_t& out) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    std::uint64_t u = 0;
    if (!parseBase0(s, u)) return false;
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(1) << 63;
    if (neg) {
        if (u > limit) return false;
        // The magnitude 2^63 exists in int64 only as a negative number, and negating it after the
        // cast would overflow, so the minimum is set directly.
        out = u == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(u);
    } else {
        // An unsigned text from 9223372036854775808 up fails here, and resolveYamlPlain then tries
        // it as uint64.
        if (u >= limit) return false;
        out = static_cast<std::int64_t>(u);
    }
    return true;
}

// matchesYamlFloat is ^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$.
bool matchesYamlFloat(std::string_view s) {
    // Digits are needed on at least one side of the point: ".5" and "5." match, "." and "-" do
    // not. An exponent needs a digit too, so "1e" is refused.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::size_t start = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == start) return false;
    } else {
        std::size_t start = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == start) return false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            while (i < s.size() && isDigit(s[i])) ++i;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t start = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == start) return false;
    }
    return i == s.size();
}

// getNum reads one or two digits (Go's time.Parse getnum without the fixed width).
bool getNum(std::string_view& s, int& v) {
    if (s.empty() || !isDigit(s[0])) return false;
    // A second digit is taken whenever there is one, so "123" yields 12 and leaves "3" in s, where
    // the caller's next test fails on it.
    if (s.size() < 2 || !isDigit(s[1])) {
        v = s[0] - '0';
        s.remove_prefix(1);
        return true;
    }
    v = (s[0] - '0') * 10 + (s[1] - '0');
    s.remove_prefix(2);
    return true;
}

// month must be 1 to 12 because it indexes the table; parseDate checks it before the call.
// February has 28 days in 1900 and 29 in 2000.
int daysIn(int month, int year) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return 29;
    return days[month - 1];
}

// parseDate reads "YYYY-M-D" from the front of s.
bool parseDate(std::string_view& s) {
    if (s.size() < 4 || !allDigits(s.substr(0, 4))) return false;
    // atoi needs a terminated string, which a view does not promise, hence the copy.
    int year = std::atoi(std::string(s.substr(0, 4)).c_str());
    s.remove_prefix(4);
    int month = 0, day = 0;
    if (s.empty() || s[0] != '-') return false;
    s.remove_prefix(1);
    if (!getNum(s, month) || month < 1 || month > 12) return false;
    if (s.empty() || s[0] != '-') return false;
    s.remove_prefix(1);
    if (!getNum(s, day)) return false;
    // The day comes last because its upper limit depends on month and year: "2023-2-29" fails
    // against 28.
    return day >= 1 && day <= daysIn(month, year);
}

// parseClock reads "h:m:s" and an optional fraction of seconds from the front of s.
bool parseClock(std::string_view& s) {
    int h = 0, m = 0, sec = 0;
    if (!getNum(s, h) || h >= 24) return false;
    if (s.empty() || s[0] != ':') return false;
    s.remove_prefix(1);
    if (!getNum(s, m) || m >= 60) return false;
    if (s.empty() || s[0] != ':') return false;
    s.remove_prefix(1);
    if (!getNum(s, sec) || sec >= 60) return false;
    // A point or comma with no digit after it stays in s, and isTimestamp then fails on it.
    if (s.size() >= 2 && (s[0] == '.' || s[0] == ',') && isDigit(s[1])) {
        s.remove_prefix(1);
        while (!s.empty() && isDigit(s[0])) s.remove_prefix(1);
    }
    return true;
}

// The zone must be all that is left: a capital Z, or exactly six characters such as "-05:00". Both
// limits are inclusive, so "+24:60" passes.
bool parseZone(std::string_view s) {
    if (s == "Z") return true;
    if (s.size() != 6 || (s[0] != '+' && s[0] != '-') || s[3] != ':') return false;
    if (!allDigits(s.substr(1, 2)) || !allDigits(s.substr(4, 2))) return false;
    int hh = (s[1] - '0') * 10 + (s[2] - '0');
    int mm = (s[4] - '0') * 10 + (s[5] - '0');
    return hh <= 24 && mm <= 60;
}

// isTimestamp accepts the forms kubectl's reader tries: a date alone, date "T"/"t" time zone,
// and date " " time without a zone.
bool isTimestamp(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && isDigit(s[n])) ++n;
    if (n != 4 || n == s.size() || s[n] != '-') return false;
    std::string_view rest = s;
    if (!parseDate(rest)) return false;
    if (rest.empty()) return true;
    char sep = rest[0];
    if (sep != 'T' && sep != 't' && sep != ' ') return false;
    rest.remove_prefix(1);
    // Of "2001-12-14T21:59:43.10-05:00" parseClock takes "21:59:43.10" and leaves "-05:00" to
    // parseZone. After a space nothing may be left, so the same text with a space and a zone is no
    // timestamp.
    if (!parseClock(rest)) return false;
    if (sep == ' ') return rest.empty();
    return parseZone(rest);
}

// One fixed spelling and its result; b matters only in Bool rows and f only in Float rows.
struct Named {
    const char* text;
    YamlScalarKind kind;
    bool b;
    double f;
};

// Spellings match exactly, so "yEs" stays a string. resolveYamlPlain gets here only after testing
// the first character, so a row that begins with a new character needs that test widened as well.
const Named kNamed[] = {
    {"y", YamlScalarKind::Bool, true, 0},
    {"Y", YamlScalarKind::Bool, true, 0},
    {"yes", YamlScalarKind::Bool, true, 0},
    {"Yes", YamlScalarKind::Bool, true, 0},
    {"YES", YamlScalarKind::Bool, true, 0},
    {"true", YamlScalarKind::Bool, true, 0},
    {"True", YamlScalarKind::Bool, true, 0},
    {"TRUE", YamlScalarKind::Bool, true, 0},
    {"on", YamlScalarKind::Bool, true, 0},
    {"On", YamlScalarKind::Bool, true, 0},
    {"ON", YamlScalarKind::Bool, true, 0},
    {"n", YamlScalarKind::Bool, false, 0},
    {"N", YamlScalarKind::Bool, false, 0},
    {"no", YamlScalarKind::Bool, false, 0},
    {"No", YamlScalarKind::Bool, false, 0},
    {"NO", YamlScalarKind::Bool, false, 0},
    {"false", YamlScalarKind::Bool, false, 0},
    {"False", YamlScalarKind::Bool, false, 0},
    {"FALSE", YamlScalarKind::Bool, false, 0},
    {"off", YamlScalarKind::Bool, false, 0},
    {"Off", YamlScalarKind::Bool, false, 0},
    {"OFF", YamlScalarKind::Bool, false, 0},
    {"", YamlScalarKind::Null, false, 0},
    {"~", YamlScalarKind::Null, false, 0},
    {"null", YamlScalarKind::Null, false, 0},
    {"Null", YamlScalarKind::Null, false, 0},
    {"NULL", YamlScalarKind::Null, false, 0},
    {".nan", YamlScalarKind::Float, false, std::numeric_limits<double>::quiet_NaN()},
    {".NaN", YamlScalarKind::Float, false, std::numeric_limits<double>::quiet_NaN()},
    {".NAN", YamlScalarKind::Float, false, std::numeric_limits<double>::quiet_NaN()},
    {".inf", YamlScalarKind::Float, false, std::numeric_limits<double>::infinity()},
    {".Inf", YamlScalarKind::Float, false, std::numeric_limits<double>::infinity()},
    {".INF", YamlScalarKind::Float, false, std::numeric_limits<double>::infinity()},
    {"+.inf", YamlScalarKind::Float, false, std::numeric_limits<double>::infinity()},
    {"+.Inf", YamlScalarKind::Float, false, std::numeric_limits<double>::infinity()},
    {"+.INF", YamlScalarKind::Float, false, std::numeric_limits<double>::infinity()},
    {"-.inf", YamlScalarKind::Float, false, -std::numeric_limits<double>::infinity()},
    {"-.Inf", YamlScalarKind::Float, false, -std::numeric_limits<double>::infinity()},
    {"-.INF", YamlScalarKind::Float, false, -std::numeric_limits<double>::infinity()},
};

// Made once and kept for the whole run; C++ makes the initialisation of a local static
// thread-safe. With this locale strtod_l reads '.' as the decimal point whatever locale the
// process has set.
locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// shortestDigits returns the shortest round-trip decimal digits of |d| and the position of
// the decimal point relative to them (Go's decimal "dp").
void shortestDigits(double d, int bits, std::string& digits, int& dp) {
    char buf[64];
    std::to_chars_result r =
        bits == 32
            ? std::to_chars(buf, buf + sizeof buf, std::fabs(static_cast<float>(d)),
                            std::chars_format::scientific)
            : std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
    // 1500 prints as "1.5e+03": the digits are "15", the exponent is 3 and dp becomes 4, meaning
    // 0.15 times 10^4.
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t e = text.find('e');
    digits.clear();
    for (char c : text.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exp = std::atoi(std::string(text.substr(e + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Zero has no significant digit; the empty digits tell formatGoFloat to write "0".
    if (digits == "0") {
        digits.clear();
        dp = 0;
        return;
    }
    dp = exp + 1;
}

}  // namespace

bool parseGoFloat(std::string_view s, double& out) {
    std::string text(s);
    errno = 0;
    char* end = nullptr;
    double v = strtod_l(text.c_str(), &end, cLocale());
    // Text left over after the number is refused. strtod_l takes more forms than YAML, hexadecimal
    // among them, so resolveYamlPlain runs matchesYamlFloat first.
    if (end != text.c_str() + text.size()) return false;
    // Overflow comes back as an infinity and is refused, while a value too small for a double is
    // kept as the zero or tiny number strtod_l returns.
    if (std::isinf(v)) return false;
    out = v;
    return true;
}

// resolveYamlPlain calls such text a string, yet a YAML 1.1 reader may take it for a number, so
// the writer asks here as well before leaving text unquoted.
bool isYamlBase60(std::string_view s) {
    // ^[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?$
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !isDigit(s[i])) return false;
    ++i;
    while (i < s.size() && (isDigit(s[i]) || s[i] == '_')) ++i;
    int groups = 0;
    while (i < s.size() && s[i] == ':') {
        ++i;
        // Two digits are taken only when the first is 0 to 5. In "1:60" just the 6 is taken, and
        // the 0 left over makes the final length test fail.
        if (i + 1 < s.size() && s[i] >= '0' && s[i] <= '5' && isDigit(s[i + 1])) {
            i += 2;
        } else if (i < s.size() && isDigit(s[i])) {
            ++i;
        } else {
            return false;
        }
        ++groups;
    }
    if (groups == 0) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && (isDigit(s[i]) || s[i] == '_')) ++i;
    }
    return i == s.size();
}

YamlScalar resolveYamlPlain(std::string_view s) {
    YamlScalar r;
    // 'N' remains only for empty text, which then matches the empty row of kNamed and becomes
    // null.
    char hint = 'N';
    if (!s.empty()) {
        char c = s[0];
        if (c == '+' || c == '-')
            hint = 'S';
        else if (isDigit(c))
            hint = 'D';
        else if (std::string_view("yYnNtTfFoO~").find(c) != std::string_view::npos)
            hint = 'M';
        else if (c == '.')
            hint = '.';
        else
            return r;
    }
    for (const Named& n : kNamed) {
        if (s == n.text) {
            r.kind = n.kind;
            r.b = n.b;
            r.f = n.f;
            return r;
        }
    }
    if (hint == '.') {
        if (matchesYamlFloat(s) && parseGoFloat(s, r.f)) r.kind = YamlScalarKind::Float;
        return r;
    }
    // A word such as "nothing" passes the first-character test but is not in the table, so it is a
    // string.
    if (hint != 'D' && hint != 'S') return r;
    if (isTimestamp(s)) {
        r.kind = YamlScalarKind::Timestamp;
        return r;
    }
    // Underscores are dropped for numbers only, after the timestamp test has seen the text as
    // written: "1_000" gives the integer 1000.
    std::string plain;
    for (char c : s)
        if (c != '_') plain.push_back(c);
    if (parseGoInt(plain, r.i)) {
        r.kind = YamlScalarKind::Int;
        return r;
    }
    // A signed number outside int64 skips the unsigned try and can only become a float.
    if (plain.empty() || (plain[0] != '+' && plain[0] != '-')) {
        if (parseBase0(plain, r.u)) {
            r.kind = YamlScalarKind::Uint;
            return r;
        }
    }
    if (matchesYamlFloat(plain) && parseGoFloat(plain, r.f)) r.kind = YamlScalarKind::Float;
    return r;
}

bool roundsToFloatInfinity(double d) {
    // FLT_MAX plus half its last unit: from here on the nearest float is the infinity.
    constexpr double kFloatOverflow = 3.4028235677973366e38;
    // A value exactly halfway rounds to the even neighbour, here the infinity, so the limit itself
    // counts. NaN gives false.
    return std::isinf(d) || std::fabs(d) >= kFloatOverflow;
}

std::string formatGoFloat(double d, int bits) {
    if (std::isnan(d)) return ".nan";
    if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
    // A double beyond the float range is an infinity at 32 bits.
    if (bits == 32 && roundsToFloatInfinity(d)) return d > 0 ? ".inf" : "-.inf";
    std::string digits;
    int dp = 0;
    // At 32 bits this casts d to float, which is defined only because the overflow test above came
    // first.
    shortestDigits(d, bits, digits, dp);
    std::string out;
    // signbit, unlike d < 0, also sees negative zero, which prints as "-0".
    if (std::signbit(d)) out.push_back('-');
    if (digits.empty()) {
        out.push_back('0');
        return out;
    }
    int nd = static_cast<int>(digits.size());
    int exp = dp - 1;
    // The shortest form switches to an exponent outside [-4, 6), as Go's %v does.
    const int eprec = 6;
    if (exp < -4 || exp >= eprec) {
        // 1234567 has exponent 6 and becomes "1.234567e+06"; 123456 has exponent 5 and is written
        // in full.
        out.push_back(digits[0]);
        if (nd > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('e');
        out.push_back(exp < 0 ? '-' : '+');
        int ax = exp < 0 ? -exp : exp;
        if (ax < 10) out.push_back('0');
        out += std::to_string(ax);
        return out;
    }
    // 0.05 has the digits "5" and dp -1, so one zero goes between the point and the 5.
    if (dp <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-dp), '0');
        out += digits;
        return out;
    }
    // 1500 has the digits "15" and dp 4, so two zeros follow and no point is written.
    if (dp >= nd) {
        out += digits;
        out.append(static_cast<std::size_t>(dp - nd), '0');
        return out;
    }
    // 12.5 has the digits "125" and dp 2, so the point goes after the second digit.
    out.append(digits, 0, static_cast<std::size_t>(dp));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(dp), std::string::npos);
    return out;
}

}  // namespace base
