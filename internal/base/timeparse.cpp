// Time parsing, independent of the machine's time zone.
#include "base/timeparse.h"

#include <cstdint>

namespace base {
namespace {

// number reads s[pos, pos+n) as decimal digits within [lo, hi].
bool number(std::string_view s, size_t pos, size_t n, int lo, int hi, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// month must already be within 1 to 12, because it indexes the table without a check. The year
// matters only for February: 2000 is a leap year through the 400 rule, 1900 is not.
int daysIn(int month, int year) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

}  // namespace

std::optional<Timestamp> parseRFC3339(std::string_view s) {
    using namespace std::chrono;
    // The shortest valid text, "YYYY-MM-DDThh:mm:ssZ", has 20 characters, so this test also keeps
    // the fixed indexes below inside the text.
    if (s.size() < 20) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!number(s, 0, 4, 0, 9999, year) || !number(s, 5, 2, 1, 12, month) ||
        !number(s, 11, 2, 0, 23, hour) || !number(s, 14, 2, 0, 59, minute) ||
        !number(s, 17, 2, 0, 59, second))
        return std::nullopt;
    // The day comes last because its upper limit needs a checked month and year: 2024-02-29
    // passes, 2023-02-29 fails.
    if (!number(s, 8, 2, 1, daysIn(month, year), day)) return std::nullopt;

    size_t pos = 19;
    microseconds frac{0};
    // A dot with no digit after it is not consumed; it stays at the front of the zone text, which
    // then fails.
    if (pos + 1 < s.size() && s[pos] == '.' && s[pos + 1] >= '0' && s[pos + 1] <= '9') {
        ++pos;
        std::int64_t us = 0;
        int scale = 0;
        for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos) {
            // Digits past the sixth are stepped over without being used, which truncates and keeps
            // us from overflowing on long fractions.
            if (scale < 6) {
                us = us * 10 + (s[pos] - '0');
                ++scale;
            }
        }
        // Short fractions are padded to microseconds: ".25" leaves us at 25 and scale at 2, and
        // four more steps make it 250000.
        for (; scale < 6; ++scale) us *= 10;
        frac = microseconds{us};
    }
    std::string_view zone = s.substr(pos);
    int offset = 0;
    if (zone != "Z") {
        int zh, zm;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
            !number(zone, 1, 2, 0, 23, zh) || !number(zone, 4, 2, 0, 59, zm))
            return std::nullopt;
        offset = (zh * 60 + zm) * 60;
        if (zone[0] == '-') offset = -offset;
    }
    const sys_days date{year_month_day{std::chrono::year{year},
                                       std::chrono::month{static_cast<unsigned>(month)},
                                       std::chrono::day{static_cast<unsigned>(day)}}};
    // Local time minus its offset is UTC: 12:00:00+02:00 has offset 7200 and gives 10:00:00. A
    // negative sum simply lands on the previous day.
    const sys_seconds whole =
        sys_seconds{date} + seconds{hour * 3600 + minute * 60 + second - offset};
    return Timestamp{whole} + frac;
}

std::optional<std::chrono::sys_seconds> parseRFC3339Seconds(std::string_view s) {
    auto t = parseRFC3339(s);
    if (!t) return std::nullopt;
    // floor rounds towards the past on both sides of 1970; a duration_cast would move half a
    // second before the epoch up to 0 instead of down to -1.
    return std::chrono::floor<std::chrono::seconds>(*t);
}

}  // namespace base
