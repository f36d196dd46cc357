// runParallel: a pool of plain threads that lives for one call.
#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace base {

void runParallel(std::size_t n, std::size_t maxThreads,
                 const std::function<void(std::size_t)>& fn) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next++; i < n; i = next++) fn(i);
    };
    std::vector<std::thread> threads;
    const std::size_t extra = std::min(n, std::max<std::size_t>(maxThreads, 1)) - (n > 0 ? 1 : 0);
    threads.reserve(extra);
    for (std::size_t t = 0; t < extra; ++t) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // the threads we have, and this one, share the rest
        }
    }
    worker();
    for (auto& t : threads) t.join();
}

}  // namespace base
