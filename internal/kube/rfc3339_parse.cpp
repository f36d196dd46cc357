// RFC 3339 parsing with calendar checks, independent of the machine's time zone.
#include "kube/rfc3339_parse.h"

namespace kube {
namespace {

// Reads exactly n ASCII digits at pos, with no sign or blank allowed. out is written only on
// success, and callers ask for at most four digits, so v cannot overflow.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

std::optional<Timestamp> parseRFC3339(std::string_view s) {
    using namespace std::chrono;
    int y, mo, d, h, mi, sec;
    // The size test must come before the direct indexing; 20 is the length of the shortest form,
    // "2024-05-01T10:00:00Z".
    if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) ||
        s[7] != '-' || !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) ||
        s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec)) {
        return std::nullopt;
    }
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() rejects days the calendar lacks, such as 30 February. A leap second written as 60 is
    // refused too.
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;

    size_t pos = 19;
    nanoseconds frac{0};
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        size_t start = pos;
        std::int64_t ns = 0;
        int scale = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Digits past the ninth are consumed but dropped, which keeps ns below one second.
            if (scale < 9) {
                ns = ns * 10 + (s[pos] - '0');
                ++scale;
            }
            ++pos;
        }
        if (pos == start) return std::nullopt;
        // Pads to nanoseconds: ".5" leaves ns 5 and scale 1, and eight more steps give 500000000.
        for (; scale < 9; ++scale) ns *= 10;
        frac = nanoseconds{ns};
    }
    if (pos >= s.size()) return std::nullopt;
    seconds offset{0};
    if (s[pos] == 'Z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int oh, om;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
            !digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = hours{oh} + minutes{om};
        if (s[pos] == '-') offset = -offset;
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    // Subtracting the offset gives UTC: 12:00 at +02:00 becomes 10:00.
    auto t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} - offset;
    // The fraction joins only after conversion to microseconds, cut rather than rounded; a sum in
    // 64-bit nanoseconds could not hold every four-digit year.
    return time_point_cast<microseconds>(t) + duration_cast<microseconds>(frac);
}

}  // namespace kube
