// What the Hubble view's handler does with 100,000 flows, without the window: run `hubble` (a
// script that prints the flows) through base::runCombined and parse its output with
// kube::parseHubbleFlows. Beside it, interleaved, the same script read raw in 64 KiB pieces.
// Medians of the rounds, the machine's load printed.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/allocator.h"
#include "base/context.h"
#include "base/process.h"
#include "fake_hubble.h"
#include "fixtures/tempdir.h"
#include "kube/ecosystem_records.h"
#include "stats.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFlows = 100'000;
constexpr int kRounds = 9;

using bench::median;
using bench::msSince;

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

// rawMs reads the script's output to the end in 64 KiB pieces.
double rawMs(const std::string& program) {
    const auto start = Clock::now();
    FILE* p = ::popen(program.c_str(), "r");
    if (p == nullptr) return -1;
    std::vector<char> buf(1 << 16);
    while (std::fread(buf.data(), 1, buf.size(), p) > 0) {
    }
    ::pclose(p);
    return msSince(start);
}

}  // namespace

int main() {
    // As the program does first: the benchmark measures the allocator the user has.
    base::fixLargeBlockThreshold();
    fixtures::TempDir dir;
    const std::string program = bench::writeFakeHubble(dir, kFlows);
    struct stat st {};
    ::stat(dir.file("flows.jsonl").c_str(), &st);
    std::printf("%d flows, %.1f MiB; load before: %s\n", kFlows,
                static_cast<double>(st.st_size) / (1 << 20), loadAverage().c_str());
    std::vector<double> raw, run, parse;
    for (int round = 0; round < kRounds; ++round) {
        raw.push_back(rawMs(program));
        const auto t0 = Clock::now();
        auto out = base::runCombined(base::Context::background(), program, {"observe"});
        run.push_back(msSince(t0));
        const auto t1 = Clock::now();
        const auto parsed = kube::parseHubbleFlows(out.output);
        parse.push_back(msSince(t1));
        if (out.error || parsed.size() != kFlows) {
            std::printf("wrong result: %zu flows\n", parsed.size());
            return 1;
        }
    }
    std::printf(
        "raw read %.1f ms, runCombined %.1f ms, parseHubbleFlows %.1f ms, both %.1f ms "
        "(medians of %d, interleaved)\nload after: %s\n",
        median(raw), median(run), median(parse), median(run) + median(parse), kRounds,
        loadAverage().c_str());
    return 0;
}
