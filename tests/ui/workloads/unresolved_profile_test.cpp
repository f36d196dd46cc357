// The Workloads view on a profile whose kubeconfig cannot be loaded: the status says why.
#include <fstream>

#include <gtest/gtest.h>

#include "ui/ui_harness.h"

namespace {

// The cause used to be dropped on the way to the in-memory answer: only "unknown cluster: lab".
TEST(WorkloadsUnresolvedProfile, StatusNamesTheProfileThePathAndWhatFailed) {
    uitest::Harness h(uitest::Harness::Options{true});
    const std::string path = h.home() + "/lab.kubeconfig";
    std::ofstream(path) << "apiVersion: v1\ncurrent-context: gone\ncontexts: []\nclusters: []\n";
    ASSERT_TRUE(h.build());
    h.addProfile({"lab", "Lab", "kubernetes", path, "", "", ""});
    h.setActiveCluster("lab");
    h.ui().workloadsRefresh();
    EXPECT_EQ(h.statusText(),
              "Workload load failed: unknown cluster: lab: profile \"Lab\": "
              "kubeconfig " +
                  path + ": context \"gone\" not found");
}

}  // namespace
