#include "base/large_pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "base/context.h"
#include "base/process.h"

namespace {

TEST(LargePages, TunablesKeepTheUsersOwnChoice) {
    const struct {
        const char* name;
        const char* current;
        std::optional<std::string> want;
    } cases[] = {
        {"unset", nullptr, "glibc.malloc.hugetlb=1"},
        {"empty", "", "glibc.malloc.hugetlb=1"},
        {"other tunables stay first", "glibc.malloc.arena_max=2",
         "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"the user turned it off", "glibc.malloc.hugetlb=0", std::nullopt},
        {"the user set it among others", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2",
         std::nullopt},
        {"a longer name is another tunable", "glibc.malloc.hugetlbx=0",
         "glibc.malloc.hugetlbx=0:glibc.malloc.hugetlb=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::tunablesWithLargePages(c.current), c.want);
    }
}

TEST(LargePages, OnlyTheMadviseModeAsksForARestart) {
    EXPECT_TRUE(base::hugePagesOnRequest("always [madvise] never\n"));
    EXPECT_FALSE(base::hugePagesOnRequest("[always] madvise never\n"));
    EXPECT_FALSE(base::hugePagesOnRequest("always madvise [never]\n"));
    EXPECT_FALSE(base::hugePagesOnRequest(""));  // no such setting: no huge pages at all
}

// A restart that left large blocks without huge pages, leaked the tunable to child programs or
// overrode the user's own value would show here; a restart loop would never end.
TEST(LargePages, TheRestartedProgramSeesTheTunableAndItsChildrenTheUsersValue) {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    if (!base::hugePagesOnRequest({std::istreambuf_iterator<char>(setting), {}}))
        GTEST_SKIP() << "this kernel does not give huge pages on request only";
    const std::string probe = std::string(TAVELUND_BINARY_DIR) + "/tests/base/large_pages_probe";
    const struct {
        const char* name;
        std::vector<std::string> env;
        std::string want;
    } cases[] = {
        {"unset", {"-u", "GLIBC_TUNABLES"}, "large block advised: yes\nfor children: (unset)\n"},
        // The C library cuts the original text at each ":" as it reads it; children get it whole.
        {"two other tunables",
         {"GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.tcache_count=5"},
         "large block advised: yes\nfor children: "
         "glibc.malloc.arena_max=2:glibc.malloc.tcache_count=5\n"},
        {"the user's own choice, no restart",
         {"GLIBC_TUNABLES=glibc.malloc.hugetlb=0"},
         "large block advised: no\nfor children: glibc.malloc.hugetlb=0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"env"};
        args.insert(args.end(), c.env.begin(), c.env.end());
        args.push_back(probe);
        const auto r = base::runSplit(base::Context::background(), "env", args);
        ASSERT_FALSE(r.error) << r.error->text() << r.standardError;
        EXPECT_EQ(r.standardOutput, c.want);
    }
}

}  // namespace
