// Time texts.
#include "base/timefmt.h"

#include <ctime>

#include <fmt/format.h>

namespace base {

// floor rounds towards the past, also before 1970: half a second before the epoch becomes
// 1969-12-31T23:59:59Z, where truncation would give the epoch itself.
std::string formatRFC3339UTC(std::chrono::system_clock::time_point t) {
    std::time_t secs =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string formatRFC3339Local(std::chrono::system_clock::time_point t) {
    const std::time_t secs =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm tm{};
    localtime_r(&secs, &tm);
    std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900,
                                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // The offset is the one in force at t, so it follows daylight saving time. The sign is taken
    // before off is made positive, so the division works on a plain magnitude: -12600 gives
    // "-03:30".
    long off = tm.tm_gmtoff;
    if (off == 0) return out + "Z";
    const char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    return out + fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off % 3600) / 60);
}

// Writes the largest unit first and keeps the zero units below it: 90500 ms gives "1m30.5s" and
// 3600000 ms gives "1h0m0s". Hours are the largest unit.
std::string formatDuration(std::chrono::milliseconds d) {
    long long ms = d.count();
    if (ms == 0) return "0s";
    std::string sign = ms < 0 ? "-" : "";
    if (ms < 0) ms = -ms;
    if (ms < 1000) return sign + std::to_string(ms) + "ms";
    std::string secs = std::to_string(ms / 1000 % 60);
    if (long long frac = ms % 1000; frac != 0) {
        // The padding to three digits keeps the fraction's place value: 1050 ms has frac 50,
        // written "050" and cut to "05", hence "1.05s". As frac is not 0, the trimming stops at a
        // nonzero digit.
        std::string f = fmt::format("{:03d}", frac);
        while (f.back() == '0') f.pop_back();
        secs += "." + f;
    }
    const long long mins = ms / 60000;
    if (mins == 0) return sign + secs + "s";
    if (mins < 60) return sign + std::to_string(mins) + "m" + secs + "s";
    return sign + std::to_string(mins / 60) + "h" + std::to_string(mins % 60) + "m" + secs + "s";
}

std::chrono::system_clock::time_point addCalendarDays(std::chrono::system_clock::time_point t,
                                                      int days) {
    const auto whole = std::chrono::floor<std::chrono::seconds>(t);
    const std::time_t secs = std::chrono::system_clock::to_time_t(whole);
    std::tm tm{};
    localtime_r(&secs, &tm);
    // The day may leave the month's range; mktime normalizes it, so January 32 becomes February 1.
    tm.tm_mday += days;
    // -1 lets mktime work out daylight saving for the new date; keeping the old flag would shift
    // the clock time by an hour across a change.
    tm.tm_isdst = -1;
    const std::time_t moved = std::mktime(&tm);
    // Adds back the fraction of a second that time_t cannot hold.
    return std::chrono::system_clock::from_time_t(moved) + (t - whole);
}

}  // namespace base
