// Reading RFC 3339 time stamps ("2024-05-01T10:00:00Z", "2024-05-01T12:00:00.5+02:00").
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace kube {

// Timestamp has microsecond resolution so that every four-digit year fits.
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

// parseRFC3339 returns the moment s names: date, "T", time with optional fraction, then "Z" or
// a numeric offset. Returns nothing for any other text or an out-of-range field.
std::optional<Timestamp> parseRFC3339(std::string_view s);

}  // namespace kube
