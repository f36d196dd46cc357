// Time texts.
#include "core/timefmt.h"

#include <ctime>

#include <fmt/format.h>

namespace core {

// Formats an instant as UTC text; flooring first puts a fractional time before 1970 in the second
// it belongs to, and gmtime_r writes to a local tm, so calls share no buffer.
std::string formatRFC3339UTC(std::chrono::system_clock::time_point t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(t));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace core
