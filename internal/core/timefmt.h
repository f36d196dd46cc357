// Time texts: RFC 3339 in UTC without fractions.
#pragma once

#include <chrono>
#include <string>

namespace core {

// formatRFC3339UTC returns t as "YYYY-MM-DDThh:mm:ssZ" (whole seconds, truncated).
std::string formatRFC3339UTC(std::chrono::system_clock::time_point t);

}  // namespace core
