// Local-time texts of the Kubernetes service: RFC 3339 without fractions in the machine's zone.
#pragma once

#include <chrono>
#include <string>

namespace kube {

// formatRFC3339Local returns t as "YYYY-MM-DDThh:mm:ss+hh:mm" in the local time zone, with "Z"
// in place of a zero offset (whole seconds, truncated).
std::string formatRFC3339Local(std::chrono::system_clock::time_point t);

// addCalendarDays returns t moved by days calendar days in the local time zone (same wall-clock
// time, across daylight-saving changes).
std::chrono::system_clock::time_point addCalendarDays(std::chrono::system_clock::time_point t,
                                                      int days);

}  // namespace kube
