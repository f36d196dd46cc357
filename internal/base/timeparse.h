// Time parsing: RFC 3339 timestamps with optional fractions and zone offsets.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace base {

// Timestamp has microsecond resolution so that every four-digit year fits.
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

// parseRFC3339 reads "YYYY-MM-DDThh:mm:ss[.digits](Z|+hh:mm|-hh:mm)" with every field in
// range (the day valid for its month) and returns the instant in UTC, the fraction kept to the
// microsecond (truncated); any other text gives nothing.
std::optional<Timestamp> parseRFC3339(std::string_view s);

// parseRFC3339Seconds is parseRFC3339 in whole seconds (the fraction dropped).
std::optional<std::chrono::sys_seconds> parseRFC3339Seconds(std::string_view s);

}  // namespace base
