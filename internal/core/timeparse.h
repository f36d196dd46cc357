// Time parsing: RFC 3339 timestamps with optional fractions and zone offsets.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace core {

// parseRFC3339 reads "YYYY-MM-DDThh:mm:ss[.digits](Z|+hh:mm|-hh:mm)" with every field in
// range (the day valid for its month) and returns the instant in UTC, whole seconds (the
// fraction dropped); any other text gives nothing.
std::optional<std::chrono::sys_seconds> parseRFC3339(std::string_view s);

}  // namespace core
