// The links the benchmarks emulate with the delay proxy, and a kubeconfig that goes through one.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace bench {

// LinkShape is one emulated link: the time each way and the rate (0: no limit).
struct LinkShape {
    const char* name;
    std::chrono::milliseconds oneWay;
    std::uint64_t bitsPerSecond;
};

inline constexpr LinkShape kLoopback{"loopback", std::chrono::milliseconds(0), 0};
inline constexpr LinkShape kFastLan{"100 Mbit/s", std::chrono::milliseconds(0), 100'000'000};
inline constexpr LinkShape kRemote{"20 Mbit/s, 30 ms", std::chrono::milliseconds(15), 20'000'000};

// serverPort is the port of the https://127.0.0.1:<port> server a kubeconfig names; 0 when it
// names none.
int serverPort(const std::string& kubeconfig);

// kubeconfigThrough writes a copy of kubeconfig (beside it, suffixed with name) that names
// 127.0.0.1:port instead of its server, and returns its path.
std::string kubeconfigThrough(const std::string& kubeconfig, int port, const std::string& name);

}  // namespace bench
