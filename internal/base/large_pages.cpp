// Huge pages for the allocator's large blocks, asked for once when the desktop starts.
#include "base/large_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

extern char** environ;

namespace base {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr std::string_view kLargePages = "glibc.malloc.hugetlb=1";
// The restarted program finds here what GLIBC_TUNABLES was before the restart: "-" for unset,
// else "+" and the value. Its presence also keeps the program from restarting twice.
constexpr const char* kSaved = "TAVELUND_SAVED_GLIBC_TUNABLES";

bool setsHugeTlb(std::string_view tunables) {
    size_t from = 0;
    while (from <= tunables.size()) {
        size_t end = tunables.find(':', from);
        if (end == std::string_view::npos) end = tunables.size();
        if (tunables.substr(from, end - from).starts_with("glibc.malloc.hugetlb=")) return true;
        from = end + 1;
    }
    return false;
}

void restoreUserTunables(const char* saved) {
    if (saved[0] == '+')
        setenv(kTunables, saved + 1, 1);
    else
        unsetenv(kTunables);
    unsetenv(kSaved);
}

}  // namespace

std::optional<std::string> tunablesWithLargePages(const char* current) {
    if (current == nullptr || current[0] == '\0') return std::string(kLargePages);
    if (setsHugeTlb(current)) return std::nullopt;
    return std::string(current) + ":" + std::string(kLargePages);
}

bool hugePagesOnRequest(const std::string& enabledSetting) {
    return enabledSetting.find("[madvise]") != std::string::npos;
}

void restartWithLargePages(char** argv) {
    if (const char* saved = std::getenv(kSaved)) {
        restoreUserTunables(saved);
        return;
    }
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string text{std::istreambuf_iterator<char>(setting), {}};
    if (!hugePagesOnRequest(text)) return;
    const char* current = std::getenv(kTunables);
    const auto tunables = tunablesWithLargePages(current);
    if (!tunables || argv == nullptr || argv[0] == nullptr) return;

    // Only the new program's environment changes; this one stays as it was if the start fails.
    std::vector<std::string> added = {
        std::string(kTunables) + "=" + *tunables,
        std::string(kSaved) + "=" + (current ? "+" + std::string(current) : std::string("-"))};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0) env.push_back(*e);
    }
    for (auto& a : added) env.push_back(a.data());
    env.push_back(nullptr);
    execve("/proc/self/exe", argv, env.data());
}

}  // namespace base
