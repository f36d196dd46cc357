// The exact quantity reader: suffixes, exponents, rounding up and saturation.
#include "kube/quantity.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

// Results that do not fit stop at these bounds instead of wrapping around.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(Quantity, MilliAndWholeValues) {
    const struct {
        const char* name;
        // Case matters: "1Ki" is read and "1ki" is refused. An E with digits after it is an
        // exponent, as in "12E6", and without digits the exa suffix, as in "9E", while a bare "1e"
        // is refused. An exponent and a suffix cannot be combined.
        std::string q;
        // nullopt means the text was refused, which is kept apart from a valid zero such as "0Gi".
        std::optional<std::int64_t> milli, whole;
    } cases[] = {
        {"plain cores", "2", 2000, 2},
        {"millicores", "250m", 250, 1},
        {"nanocores round up", "123456789n", 124, 1},
        {"one nanocore is one millicore", "1n", 1, 1},
        {"microcores", "1500u", 2, 1},
        {"fraction", "1.5", 1500, 2},
        {"fraction of a millicore", "1.5m", 2, 1},
        {"leading dot", ".5", 500, 1},
        {"trailing dot", "5.", 5000, 5},
        {"kilo", "2k", 2000000, 2000},
        {"mega", "1M", 1000000000, 1000000},
        {"giga", "1G", 1000000000000, 1000000000},
        {"tera", "1T", 1000000000000000, 1000000000000},
        {"peta", "1P", 1000000000000000000, 1000000000000000},
        {"exa saturates as millis", "9E", kMax, 9000000000000000000},
        {"kibi", "1Ki", 1024000, 1024},
        {"mebi", "128Mi", 134217728000, 134217728},
        {"fractional kibi", "1.5Ki", 1536000, 1536},
        {"gibi", "1Gi", 1073741824000, 1073741824},
        {"tebi", "1Ti", 1099511627776000, 1099511627776},
        {"pebi", "1Pi", 1125899906842624000, 1125899906842624},
        {"exbi", "7Ei", kMax, 8070450532247928832},
        {"exponent", "1e3", 1000000, 1000},
        {"upper exponent", "12E6", 12000000000, 12000000},
        {"negative exponent", "5e-1", 500, 1},
        {"exponent with plus", "1e+2", 100000, 100},
        {"tiny exponent rounds up", "1e-40", 1, 1},
        {"huge exponent saturates", "1e999999999999", kMax, kMax},
        {"plus sign", "+3", 3000, 3},
        {"negative rounds away from zero", "-1.5m", -2, -1},
        {"negative whole", "-2", -2000, -2},
        {"negative saturates", "-1e30", kMin, kMin},
        {"zero", "0", 0, 0},
        {"zero with suffix", "0Gi", 0, 0},
        {"leading zeros", "000100m", 100, 1},
        {"long fraction", "0.000000000000000000000000001", 1, 1},
        {"largest int64", "9223372036854775807", kMax, kMax},
        {"just over int64", "9223372036854775808", kMax, kMax},
        {"empty", "", std::nullopt, std::nullopt},
        {"suffix alone", "Mi", std::nullopt, std::nullopt},
        {"lower-case kibi", "1ki", std::nullopt, std::nullopt},
        {"unknown suffix", "1x", std::nullopt, std::nullopt},
        {"blank around", " 1", std::nullopt, std::nullopt},
        {"suffix after exponent", "1e3Mi", std::nullopt, std::nullopt},
        {"bare e", "1e", std::nullopt, std::nullopt},
        {"two dots", "1.2.3", std::nullopt, std::nullopt},
        {"sign alone", "-", std::nullopt, std::nullopt},
        {"dot alone", ".", std::nullopt, std::nullopt},
    };
    // Both readers get the same text and round away from zero on their own scale: "250m" is 250
    // millis but 1 whole, and "-1.5m" is -2 millis and -1 whole. They also saturate separately: 9E
    // fits into an int64 as a whole number, but a thousand times as much does not, so only its
    // milli value becomes kMax.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kube::quantityMilliValue(c.q), c.milli);
        EXPECT_EQ(kube::quantityValue(c.q), c.whole);
    }
}

TEST(Quantity, OrZeroHelpers) {
    // Refused text becomes 0 here, so a caller of these helpers cannot tell it from a real zero.
    EXPECT_EQ(kube::milliOrZero("garbage"), 0);
    EXPECT_EQ(kube::valueOrZero("garbage"), 0);
    EXPECT_EQ(kube::milliOrZero("100m"), 100);
    // 10 * 1024 * 1024 = 10485760.
    EXPECT_EQ(kube::valueOrZero("10Mi"), 10485760);
}

}  // namespace
