// Running the independent requests of one call at the same time.
#pragma once

#include <cstddef>
#include <functional>

namespace base {

// runParallel calls fn(i) for every i in [0, n) on at most maxThreads threads, the caller's
// among them, and returns when all calls have returned. Indices are handed out in order; when
// no thread can be started the caller runs the rest itself. fn must not throw.
void runParallel(std::size_t n, std::size_t maxThreads, const std::function<void(std::size_t)>& fn);

}  // namespace base
