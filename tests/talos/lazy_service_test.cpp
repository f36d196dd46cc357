/*
 * Checks the service that NewLazyClientService builds around a module name, and how modulePath
 * turns such a name into the path to open. The first two tests see the service through its results
 * and error texts alone, once with a module that cannot be found and once with the default one.
 * The last test works on the file system: it puts a probe file into the program's own directory
 * and removes it at the end.
 */
#include "talos/lazy_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

talos::ProfileResolver oneProfile() {
    return [](const base::Context&) -> base::Result<std::vector<talos::ClusterProfile>> {
        return std::vector<talos::ClusterProfile>{{"c1", "C1", "", "", ""}};
    };
}

TEST(LazyClientService, AMissingModuleFailsEveryCallWithTheReason) {
    auto svc = talos::NewLazyClientService(oneProfile(), "libno-such-talos-module.so");
    const auto ctx = base::Context::background();
    // The second pass shows that the failure lasts: a later call gets the same reason again.
    for (int i = 0; i < 2; ++i) {
        auto nodes = svc->ListNodes(ctx, "c1");
        ASSERT_FALSE(nodes.ok());
        // With start position 0, rfind can match only at the very beginning, so this tests a
        // prefix.
        EXPECT_EQ(nodes.error().text().rfind("talos client unavailable: ", 0), 0u)
            << nodes.error().text();
        EXPECT_NE(nodes.error().text().find("libno-such-talos-module.so"), std::string::npos);
        EXPECT_FALSE(svc->RebootNode(ctx, "c1", "10.0.0.1").ok());
    }
}

TEST(LazyClientService, TheModuleAnswersLikeTheClientService) {
    // A profile without a talosconfig path goes to the in-memory service.
    auto svc = talos::NewLazyClientService(oneProfile());
    // The resolver knows only c1, so this error has to come from a working service, not from a
    // failed load.
    auto nodes = svc->ListNodes(base::Context::background(), "nope");
    ASSERT_FALSE(nodes.ok());
    EXPECT_EQ(nodes.error().text(), "unknown cluster: nope");
}

// The module is opened beside the program, so no run path or LD_LIBRARY_PATH is needed to find
// it; elsewhere the loader's own search still applies.
TEST(LazyClientService, TheModuleIsOpenedBesideTheProgram) {
    char exe[4096];
    // readlink writes no terminating null, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string dir(exe, static_cast<size_t>(n));
    dir.resize(dir.rfind('/') + 1);
    const std::string name = "libtavelund-beside-probe-" + std::to_string(::getpid()) + ".so";
    // The temporary stream closes at the end of this statement, so the file exists before the
    // cases run.
    std::ofstream(dir + name) << "x";

    const struct {
        const char* what;
        std::string name, want;
    } cases[] = {
        {"a bare name beside the program", name, dir + name},
        {"a bare name not beside the program", "libno-such-talos-module.so",
         "libno-such-talos-module.so"},
        {"a path stays as given", "/opt/x/" + name, "/opt/x/" + name},
    };
    // EXPECT rather than ASSERT keeps the loop going after a mismatch, so the unlink below is
    // still reached.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(talos::modulePath(c.name), c.want);
    }
    ::unlink((dir + name).c_str());
}

}  // namespace
