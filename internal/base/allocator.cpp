// The C library allocator's settings for a desktop that keeps a growing log in one document.
#include "base/allocator.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// A sanitizer brings its own allocator; realloc is left to it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVELUND_OWN_REALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TAVELUND_OWN_REALLOC 0
#endif
#endif
#ifndef TAVELUND_OWN_REALLOC
#define TAVELUND_OWN_REALLOC 1
#endif

namespace {

constexpr size_t kLargeBlock = 128 * 1024;
// A block this large is one the program fills at once (a program's whole output, a long log):
// faulted in 4 KiB pages it costs a fault per page, which a huge page saves 511 times over.
constexpr size_t kHugeBlock = 2 * 1024 * 1024;
// The C library marks a block that is a mapping of its own by this bit of the size word before
// it; the word before that is the block's offset in its mapping.
constexpr size_t kMappedBit = 2;

std::atomic<bool> g_mapLargeGrowth{false};

#if TAVELUND_OWN_REALLOC

// adviseHuge asks for huge pages behind a mapped block of n bytes at p, as the C library's own
// hugetlb setting does for its mapped blocks; advice the kernel does not take changes nothing.
void adviseHuge(void* p, size_t n) {
    if (n < kHugeBlock) return;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const auto to = (reinterpret_cast<uintptr_t>(p) + n + page - 1) & ~(page - 1);
    (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

size_t sizeWord(const void* p) {
    size_t w = 0;
    std::memcpy(&w, static_cast<const char*>(p) - sizeof w, sizeof w);
    return w;
}

// mappedBlock is a block of at least n bytes in a fresh mapping, laid out as the C library lays
// out its own mapped blocks, so that its free, realloc (a remap) and malloc_usable_size take it;
// null when the mapping fails.
void* mappedBlock(size_t n) {
    if (n > static_cast<size_t>(PTRDIFF_MAX)) return nullptr;
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t total = (n + 2 * sizeof(size_t) + page - 1) & ~(page - 1);
    void* m = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    auto* header = static_cast<size_t*>(m);
    header[0] = 0;
    header[1] = total | kMappedBit;
    return header + 2;
}

#endif

}  // namespace

#if TAVELUND_OWN_REALLOC
extern "C" void* __libc_realloc(void* p, size_t n);
extern "C" void* __libc_malloc(size_t n);

namespace {

using ReallocFn = void* (*)(void*, size_t);
using MallocFn = void* (*)(size_t);
thread_local bool t_resolving = false;

// nextOf is the function named name that ours stands in front of: the C library's (own), or that
// of an allocator preloaded into the program (whose blocks the C library must never be handed).
template <class Fn>
Fn nextOf(std::atomic<Fn>& found, const char* name, Fn own) {
    if (Fn f = found.load(std::memory_order_acquire)) return f;
    if (t_resolving) return own;  // the lookup itself allocating
    t_resolving = true;
    void* sym = dlsym(RTLD_NEXT, name);
    t_resolving = false;
    const Fn f = sym != nullptr ? reinterpret_cast<Fn>(sym) : own;
    found.store(f, std::memory_order_release);
    return f;
}

std::atomic<ReallocFn> g_nextRealloc{nullptr};
std::atomic<MallocFn> g_nextMalloc{nullptr};

ReallocFn nextRealloc() {
    return nextOf(g_nextRealloc, "realloc", &__libc_realloc);
}

MallocFn nextMalloc() {
    return nextOf(g_nextMalloc, "malloc", &__libc_malloc);
}

}  // namespace

// malloc gives a fresh block of kHugeBlock or more, which the C library maps on its own, huge
// pages.
extern "C" void* malloc(size_t n) noexcept {
    void* p = nextMalloc()(n);
    if (p != nullptr && n >= kHugeBlock && g_mapLargeGrowth.load(std::memory_order_relaxed) &&
        (sizeWord(p) & kMappedBit) != 0)
        adviseHuge(p, n);
    return p;
}

// realloc moves a heap block that grows past kLargeBlock into a mapping of its own at once. The C
// library would grow it within the heap while the heap has room (free holes, its top), and only
// once none is large enough copy it, megabytes by then, into a fresh mapping: one page fault per
// 4 KiB, all in one call. A mapped block grows by a remap, without a copy.
extern "C" void* realloc(void* p, size_t n) noexcept {
    if (g_mapLargeGrowth.load(std::memory_order_relaxed) && p != nullptr && n >= kLargeBlock &&
        (sizeWord(p) & kMappedBit) == 0) {
        const size_t used = malloc_usable_size(p);
        if (used < n) {
            if (void* q = mappedBlock(n)) {
                std::memcpy(q, p, used);
                std::free(p);
                return q;
            }
        }
    }
    return nextRealloc()(p, n);
}
#endif

namespace base {

void fixLargeBlockThreshold() {
    // Setting the threshold also stops its adjustment and that of the trim threshold.
    mallopt(M_MMAP_THRESHOLD, kLargeBlock);
#if TAVELUND_OWN_REALLOC
    // Only the C library's own blocks are laid out as mappedBlock lays them out.
    g_mapLargeGrowth = nextRealloc() == &__libc_realloc;
#endif
}

}  // namespace base
