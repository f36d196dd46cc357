// Kubernetes resource quantities ("100m", "1.5Gi", "12e6") read exactly as whole millis or units.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace kube {

// quantityMilliValue returns q in thousandths ("250m" CPU gives 250, "2" gives 2000), rounded
// up to a whole thousandth (away from zero for negative quantities). A value beyond the
// 64-bit range saturates at its limit. Returns nothing when q is not a quantity.
std::optional<std::int64_t> quantityMilliValue(std::string_view q);

// quantityValue returns q in whole units ("1Ki" gives 1024, "1.5" gives 2), rounded up the same
// way and saturating the same way. Returns nothing when q is not a quantity.
std::optional<std::int64_t> quantityValue(std::string_view q);

// milliOrZero is quantityMilliValue with 0 for a quantity that does not parse.
inline std::int64_t milliOrZero(std::string_view q) {
    return quantityMilliValue(q).value_or(0);
}

// valueOrZero is quantityValue with 0 for a quantity that does not parse.
inline std::int64_t valueOrZero(std::string_view q) {
    return quantityValue(q).value_or(0);
}

// addSaturating adds two quantity sums, stopping at the 64-bit limits instead of wrapping, so
// an absurd total shows as the limit.
inline std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return r;
}

}  // namespace kube
