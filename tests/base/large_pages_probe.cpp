// A program that starts as the desktop does and then reports whether a large block from the C
// library's allocator lies in a mapping advised for huge pages, and GLIBC_TUNABLES as child
// programs would inherit it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "base/large_pages.h"

namespace {

// advisedForHugePages reads the VmFlags of the mapping that holds address ("hg": MADV_HUGEPAGE).
bool advisedForHugePages(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) {
            inside = from <= at && at < to;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line.find(" hg") != std::string::npos;
        }
    }
    return false;
}

}  // namespace

int main(int, char** argv) {
    base::restartWithLargePages(argv);
    const size_t size = 8 << 20;
    auto* block = static_cast<char*>(std::malloc(size));
    std::memset(block, 1, size);
    const char* now = std::getenv("GLIBC_TUNABLES");
    std::printf("large block advised: %s\nfor children: %s\n",
                advisedForHugePages(block + size / 2) ? "yes" : "no", now ? now : "(unset)");
    std::free(block);
    return 0;
}
