// Exact quantity arithmetic on decimal digit strings: no floating point, no silent wrap-around.
#include "kube/quantity.h"

#include <algorithm>
#include <limits>
#include <string>

namespace kube {
namespace {

// Exponents beyond this cannot change the outcome for any input of sane length; clamping
// keeps the arithmetic on lengths safe.
constexpr std::int64_t kExponentClamp = 1'000'000;

struct Parsed {
    bool negative = false;
    std::string digits;      // all significant digits, integer and fraction part together
    std::int64_t exp10 = 0;  // value = digits * 10^exp10 * 2^exp2
    int exp2 = 0;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// parseExponent reads an optionally signed integer exponent; clamps its magnitude.
bool parseExponent(std::string_view s, std::int64_t& out) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == s.size()) return false;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!isDigit(s[i])) return false;
        v = std::min<std::int64_t>(v * 10 + (s[i] - '0'), kExponentClamp);
    }
    out = neg ? -v : v;
    return true;
}

std::optional<Parsed> parse(std::string_view s) {
    Parsed p;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) p.negative = s[i++] == '-';
    size_t intDigits = 0, fracDigits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++intDigits) p.digits.push_back(s[i]);
    if (i < s.size() && s[i] == '.') {
        ++i;
        for (; i < s.size() && isDigit(s[i]); ++i, ++fracDigits) p.digits.push_back(s[i]);
    }
    if (intDigits + fracDigits == 0) return std::nullopt;
    p.exp10 = -static_cast<std::int64_t>(fracDigits);

    std::string_view suffix = s.substr(i);
    struct Suffix {
        std::string_view text;
        int exp10, exp2;
    };
    static constexpr Suffix kSuffixes[] = {
        {"", 0, 0},    {"n", -9, 0},  {"u", -6, 0},  {"m", -3, 0},  {"k", 3, 0},   {"M", 6, 0},
        {"G", 9, 0},   {"T", 12, 0},  {"P", 15, 0},  {"E", 18, 0},  {"Ki", 0, 10}, {"Mi", 0, 20},
        {"Gi", 0, 30}, {"Ti", 0, 40}, {"Pi", 0, 50}, {"Ei", 0, 60},
    };
    bool known = false;
    for (const auto& sf : kSuffixes) {
        if (suffix == sf.text) {
            p.exp10 += sf.exp10;
            p.exp2 = sf.exp2;
            known = true;
            break;
        }
    }
    if (!known) {
        // "1E" is exa; "1E3" and "1e3" are exponents.
        if (suffix.size() < 2 || (suffix[0] != 'e' && suffix[0] != 'E')) return std::nullopt;
        std::int64_t e = 0;
        if (!parseExponent(suffix.substr(1), e)) return std::nullopt;
        p.exp10 += e;
    }
    return p;
}

// multiplySmall multiplies a decimal digit string by m in place.
void multiplySmall(std::string& digits, int m) {
    int carry = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int v = (*it - '0') * m + carry;
        *it = static_cast<char>('0' + v % 10);
        carry = v / 10;
    }
    while (carry > 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
        carry /= 10;
    }
}

// roundedUp returns ceil(|p| * 10^scale) with the sign of p, saturated to 64 bits.
std::int64_t roundedUp(Parsed p, int scale) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

    auto first = p.digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    std::string digits = p.digits.substr(first);
    for (int i = 0; i < p.exp2; ++i) multiplySmall(digits, 2);
    std::int64_t exp = p.exp10 + scale;

    std::string whole;
    bool remainder = false;
    if (exp >= 0) {
        if (static_cast<std::int64_t>(digits.size()) + exp > 19) {
            return p.negative ? kMin : kMax;
        }
        whole = digits + std::string(static_cast<size_t>(exp), '0');
    } else {
        auto drop = static_cast<std::size_t>(-exp);
        if (drop >= digits.size()) {
            remainder = true;  // digits is non-zero, so something is left below one unit
        } else {
            whole = digits.substr(0, digits.size() - drop);
            remainder = digits.find_first_not_of('0', digits.size() - drop) != std::string::npos;
        }
    }
    if (whole.size() > 19) return p.negative ? kMin : kMax;
    unsigned long long mag = whole.empty() ? 0ULL : std::stoull(whole);
    if (remainder) ++mag;
    if (p.negative) {
        if (mag > static_cast<unsigned long long>(kMax) + 1ULL) return kMin;
        return mag == static_cast<unsigned long long>(kMax) + 1ULL
                   ? kMin
                   : -static_cast<std::int64_t>(mag);
    }
    if (mag > static_cast<unsigned long long>(kMax)) return kMax;
    return static_cast<std::int64_t>(mag);
}

}  // namespace

std::optional<std::int64_t> quantityMilliValue(std::string_view q) {
    auto p = parse(q);
    if (!p) return std::nullopt;
    return roundedUp(std::move(*p), 3);
}

std::optional<std::int64_t> quantityValue(std::string_view q) {
    auto p = parse(q);
    if (!p) return std::nullopt;
    return roundedUp(std::move(*p), 0);
}

}  // namespace kube
