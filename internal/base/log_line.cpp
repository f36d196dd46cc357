// Log lines on standard error.
#include "base/log_line.h"

#include <cstdio>
#include <ctime>

namespace base {

void logLine(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
    const std::string line = std::string(stamp) + " " + text + "\n";
    // The line is built whole first, so a single fwrite carries it and text other threads write to
    // stderr cannot land inside it.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace base
