// The machine's load beside a benchmark's figures: on a shared machine a ratio means little
// without it.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

// loadAverage is the first three fields of /proc/loadavg ("1.20 0.80 0.50"), or "unknown".
inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) return "unknown";
    return one + " " + five + " " + fifteen;
}

// printLoad prints "load <when>: <loadAverage>" on its own line.
inline void printLoad(const char* when) {
    std::printf("load %s: %s\n", when, loadAverage().c_str());
}

}  // namespace bench
