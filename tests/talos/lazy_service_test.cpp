#include "talos/lazy_service.h"

#include <gtest/gtest.h>

namespace {

talos::ProfileResolver oneProfile() {
    return [](const base::Context&) -> base::Result<std::vector<talos::ClusterProfile>> {
        return std::vector<talos::ClusterProfile>{{"c1", "C1", "", "", ""}};
    };
}

TEST(LazyClientService, AMissingModuleFailsEveryCallWithTheReason) {
    auto svc = talos::NewLazyClientService(oneProfile(), "libno-such-talos-module.so");
    const auto ctx = base::Context::background();
    for (int i = 0; i < 2; ++i) {
        auto nodes = svc->ListNodes(ctx, "c1");
        ASSERT_FALSE(nodes.ok());
        EXPECT_EQ(nodes.error().text().rfind("talos client unavailable: ", 0), 0u)
            << nodes.error().text();
        EXPECT_NE(nodes.error().text().find("libno-such-talos-module.so"), std::string::npos);
        EXPECT_FALSE(svc->RebootNode(ctx, "c1", "10.0.0.1").ok());
    }
}

TEST(LazyClientService, TheModuleAnswersLikeTheClientService) {
    // A profile without a talosconfig path goes to the in-memory service.
    auto svc = talos::NewLazyClientService(oneProfile());
    auto nodes = svc->ListNodes(base::Context::background(), "nope");
    ASSERT_FALSE(nodes.ok());
    EXPECT_EQ(nodes.error().text(), "unknown cluster: nope");
}

}  // namespace
