// GitOps rows and details: padding, long names, the eight fields, byte-order sorting.
#include "ui/gitops/gitops_rows.h"

#include <gtest/gtest.h>

namespace {

TEST(GitOpsRows, RowText) {
    const struct {
        const char* name;
        kube::ArgoApp app;
        std::string want;
    } cases[] = {
        {"padded name and sync",
         {.Name = "api", .SyncStatus = "Synced", .HealthStatus = "Healthy"},
         "api" + std::string(27, ' ') + " | sync: Synced     | health: Healthy"},
        {"long values are not cut",
         {.Name = std::string(35, 'n'), .SyncStatus = "OutOfSyncLong", .HealthStatus = ""},
         std::string(35, 'n') + " | sync: OutOfSyncLong | health: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::gitops::argoRowText(c.app), c.want);
    }
}

TEST(GitOpsRows, DetailsAndOrder) {
    kube::ArgoApp app{"web",      "argocd", "https://git.example/repo.git",
                      "apps/web", "HEAD",   "OutOfSync",
                      "Degraded", 12};
    EXPECT_EQ(ui::gitops::argoDetailsText(app),
              "Name: web\nNamespace: argocd\nRepo URL: https://git.example/repo.git\nPath: "
              "apps/web\nTarget Revision: HEAD\nSync Status: OutOfSync\nHealth Status: "
              "Degraded\nResources: 12");

    std::vector<kube::ArgoApp> apps{{.Name = "web"}, {.Name = "Zeta"}, {.Name = "api"}};
    ui::gitops::sortArgoApps(apps);
    EXPECT_EQ(apps[0].Name, "Zeta");
    EXPECT_EQ(apps[1].Name, "api");
    EXPECT_EQ(apps[2].Name, "web");
}

}  // namespace
