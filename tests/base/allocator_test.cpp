// The desktop's allocator settings: a block that realloc grows past 128 KiB leaves the heap for
// a mapping of its own, and the C library still takes it as its own block.
#include "base/allocator.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/sanitizer.h"

namespace {

// regionOf is the name column of the line of /proc/self/maps that holds p ("[heap]", "" for an
// anonymous mapping), or "?" when no line does.
std::string regionOf(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms, offset, dev, inode, name;
        in >> range >> perms >> offset >> dev >> inode >> name;
        const auto dash = range.find('-');
        const std::uintptr_t from = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t to = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (at >= from && at < to) return name;
    }
    return "?";
}

// hugePagesAsked tells whether the mapping that holds p is eligible for huge pages, as
// /proc/self/smaps says.
bool hugePagesAsked(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        const auto dash = line.find('-');
        const auto space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            std::isxdigit(static_cast<unsigned char>(line[0]))) {
            const std::uintptr_t from = std::stoull(line.substr(0, dash), nullptr, 16);
            const std::uintptr_t to =
                std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
            inside = at >= from && at < to;
        } else if (inside && line.rfind("THPeligible:", 0) == 0) {
            return line.find('1') != std::string::npos;
        }
    }
    return false;
}

// hugePagesOnAdvice tells whether the kernel gives huge pages to the mappings that ask.
bool hugePagesOnAdvice() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(mode, text);
    return text.find("[madvise]") != std::string::npos;
}

bool holds(const char* p, size_t n, char c) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != c) return false;
    return true;
}

TEST(Allocator, AGrowingBlockLeavesTheHeapAndKeepsItsBytes) {
    if (fixtures::kSanitizer[0] != '\0') GTEST_SKIP() << "the sanitizer's allocator is in use";
    base::fixLargeBlockThreshold();
    size_t size = 1024;
    auto* p = static_cast<char*>(std::malloc(size));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'a', size);
    // Room in the heap right after the block, as a drained backlog of lines leaves it: the C
    // library alone would grow the block into it up to 8 MiB.
    std::vector<void*> lines(40000);
    for (auto& line : lines) line = std::malloc(200);
    void* pin = std::malloc(200);
    // Freed from the back, so that the first, next to the block, is not kept aside for reuse.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) std::free(*line);
    ASSERT_EQ(regionOf(p), "[heap]") << "the test needs a block that starts in the heap";
    // Small steps, as a growing document's text takes them.
    while (size < 64 * 1024 * 1024) {
        const size_t grown = size + size / 2;
        p = static_cast<char*>(std::realloc(p, grown));
        ASSERT_NE(p, nullptr);
        ASSERT_GE(malloc_usable_size(p), grown);
        ASSERT_TRUE(holds(p, size, 'a')) << "lost bytes growing " << size << " to " << grown;
        std::memset(p + size, 'a', grown - size);
        if (grown >= 128 * 1024) {
            EXPECT_NE(regionOf(p), "[heap]") << "at " << grown << " bytes";
        }
        size = grown;
    }
    // Shrunk, grown again and freed by the C library's own calls.
    p = static_cast<char*>(std::realloc(p, 200 * 1024));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(holds(p, 200 * 1024, 'a'));
    p = static_cast<char*>(std::realloc(p, 300 * 1024));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(holds(p, 200 * 1024, 'a'));
    std::free(p);
    std::free(pin);
}

TEST(Allocator, SmallAndFreshBlocksAreTheCLibrarysAsBefore) {
    base::fixLargeBlockThreshold();
    const struct {
        const char* name;
        size_t from, to;
    } cases[] = {
        {"small growth", 16, 4096},
        {"shrink", 4096, 16},
        {"from nothing", 0, 256 * 1024},
        {"a large block shrunk", 512 * 1024, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char* p = c.from ? static_cast<char*>(std::malloc(c.from)) : nullptr;
        if (p) std::memset(p, 'b', c.from);
        p = static_cast<char*>(std::realloc(p, c.to));
        ASSERT_NE(p, nullptr);
        EXPECT_GE(malloc_usable_size(p), c.to);
        EXPECT_TRUE(holds(p, std::min(c.from, c.to), 'b'));
        std::free(p);
    }
}

TEST(Allocator, AnImpossibleGrowthFailsAndKeepsTheBlock) {
    base::fixLargeBlockThreshold();
    auto* p = static_cast<char*>(std::malloc(1024));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'c', 1024);
    volatile size_t huge = SIZE_MAX - 8;  // one page once rounded up with the header, if it wraps
    EXPECT_EQ(std::realloc(p, huge), nullptr);
    EXPECT_TRUE(holds(p, 1024, 'c'));
    std::free(p);
}

// A program's whole output grew in 4 KiB page faults, one per page, which on a virtual machine
// took most of the read's time.
TEST(Allocator, LargeBlocksAskForHugePages) {
    if (fixtures::kSanitizer[0] != '\0') GTEST_SKIP() << "the sanitizer's allocator is in use";
    if (!hugePagesOnAdvice()) GTEST_SKIP() << "the kernel gives huge pages only as it decides";
    base::fixLargeBlockThreshold();
    void* small = std::malloc(512 * 1024);
    void* large = std::malloc(8 << 20);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_FALSE(hugePagesAsked(small));
    EXPECT_TRUE(hugePagesAsked(large));
    std::free(small);
    std::free(large);
}

}  // namespace
