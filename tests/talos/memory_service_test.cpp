// The in-memory Talos service: unknown ids, node and image tests, health transitions and samples.
#include "talos/memory_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>


namespace {

using base::statusOf;
using talos::MemoryService;

// Reduces an operation to a call that needs only the service and a cluster id, so that operations
// with different parameters and results can run through one loop.
struct Op {
    const char* name;
    std::function<base::Status(MemoryService&, const std::string& id)> call;
};

// The fixed arguments are chosen to succeed on a cluster that holds node "n": the image and the
// payload are not empty. statusOf reduces a result with a value to its success or error. An
// operation added to the service is covered by the unknown-cluster test only once it has a row
// here.
std::vector<Op> allOps() {
    const auto ctx = base::Context::background();
    using M = MemoryService;
    using S = const std::string&;
    // The lambdas capture by copy because they outlive this function and its local ctx.
    return {
        {"ApplyMachineConfig",
         [=](M& m, S id) { return m.ApplyMachineConfig(ctx, id, "n", "x", false); }},
        {"BatchReboot", [=](M& m, S id) { return m.BatchReboot(ctx, id, {"n"}); }},
        {"BatchUpgrade", [=](M& m, S id) { return m.BatchUpgrade(ctx, id, {"n"}, "i"); }},
        {"ConfigDiff", [=](M& m, S id) { return statusOf(m.ConfigDiff(ctx, id, "a", "b")); }},
        {"EnterMaintenanceMode", [=](M& m, S id) { return m.EnterMaintenanceMode(ctx, id, "n"); }},
        {"ExitMaintenanceMode", [=](M& m, S id) { return m.ExitMaintenanceMode(ctx, id, "n"); }},
        {"GetHealth", [=](M& m, S id) { return statusOf(m.GetHealth(ctx, id)); }},
        {"ListNodes", [=](M& m, S id) { return statusOf(m.ListNodes(ctx, id)); }},
        {"NodeMetrics", [=](M& m, S id) { return statusOf(m.NodeMetrics(ctx, id, "n")); }},
        {"NodeRole", [=](M& m, S id) { return statusOf(m.NodeRole(ctx, id, "n")); }},
        {"NodeVersion", [=](M& m, S id) { return statusOf(m.NodeVersion(ctx, id, "n")); }},
        {"ReadMachineConfig",
         [=](M& m, S id) { return statusOf(m.ReadMachineConfig(ctx, id, "n")); }},
        {"RebootNode", [=](M& m, S id) { return m.RebootNode(ctx, id, "n"); }},
        {"ShutdownNode", [=](M& m, S id) { return m.ShutdownNode(ctx, id, "n"); }},
        {"UpgradeNode", [=](M& m, S id) { return m.UpgradeNode(ctx, id, "n", "i"); }},
    };
}

// googletest builds a new fixture object for each test, so seeded clusters and health never carry
// over from one test to the next.
struct MemoryTalos : ::testing::Test {
    // Folds an error into the returned text, so a failed lookup shows up as a plain string
    // mismatch instead of a dereference of a missing value.
    std::string health(const std::string& id) {
        auto h = mem.GetHealth(ctx, id);
        return h.ok() ? *h : "error: " + h.error().text();
    }
    MemoryService mem;
    base::Context ctx = base::Context::background();
};

TEST_F(MemoryTalos, UnknownClusterForEveryOperation) {
    // The node has to be "n", the name that the calls in allOps use, or the success check at the
    // end of the loop would fail.
    mem.Seed("c1", {"n"}, "");
    for (const auto& op : allOps()) {
        SCOPED_TRACE(op.name);
        // The empty id is no special case: it gets the same message with nothing after the colon.
        for (const std::string id : {"c2", ""}) {
            auto st = op.call(mem, id);
            ASSERT_FALSE(st.ok());
            EXPECT_EQ(st.error().text(), "unknown cluster: " + id);
        }
        // The same call with the seeded id succeeds, which shows that the id alone caused the
        // failures above.
        EXPECT_TRUE(op.call(mem, "c1").ok());
    }
}

// A cluster without nodes still counts as known: listing succeeds with an empty list, and a reboot
// fails over the node, not over the cluster.
TEST_F(MemoryTalos, EmptyNodeListIsKnown) {
    mem.Seed("c1", {}, "");
    auto nodes = mem.ListNodes(ctx, "c1");
    ASSERT_TRUE(nodes.ok());
    EXPECT_TRUE(nodes->empty());
    // The empty health text given to a first Seed reads back as "healthy".
    EXPECT_EQ(health("c1"), "healthy");
    auto st = mem.RebootNode(ctx, "c1", "cp-1");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "node not found: cp-1");
}

// Seed is given no roles, so they follow from the node names: Control-9 counts as control plane
// despite its capital letter, and an address without any hint falls back to worker. Looking up the
// node itself respects case, so CP-1 is not cp-1.
TEST_F(MemoryTalos, NodeTestsAndRoles) {
    mem.Seed("c1", {"cp-1", "worker-1", "Control-9", "10.0.0.5"}, "");
    const struct {
        std::string node;
        std::string want;
    } cases[] = {
        {"cp-1", "controlplane"}, {"worker-1", "worker"},           {"Control-9", "controlplane"},
        {"10.0.0.5", "worker"},   {"CP-1", "node not found: CP-1"},  // membership is exact
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        auto role = mem.NodeRole(ctx, "c1", c.node);
        // Role and error text share one expected column, so a row can ask for either outcome.
        EXPECT_EQ(role.ok() ? *role : role.error().text(), c.want);
    }
    EXPECT_EQ(*mem.NodeVersion(ctx, "c1", "worker-1"), "talos-mock v1.0.0");
    EXPECT_EQ(mem.NodeVersion(ctx, "c1", "x").error().text(), "node not found: x");
    // The list comes back in the order in which it was seeded.
    EXPECT_EQ(*mem.ListNodes(ctx, "c1"),
              (std::vector<std::string>{"cp-1", "worker-1", "Control-9", "10.0.0.5"}));
}

// The steps share one service and run in order, each starting from the health that the step before
// left. Health is one text per cluster, and the latest operation overwrites it, so leaving
// maintenance mode gives "healthy" even with a reboot pending. The batch operations do not look up
// their nodes: an unlisted node and an empty list both succeed.
TEST_F(MemoryTalos, HealthTransitions) {
    mem.Seed("c1", {"n1"}, "");
    const struct {
        const char* name;
        std::function<base::Status()> call;
        std::string wantHealth;
    } steps[] = {
        {"reboot", [&] { return mem.RebootNode(ctx, "c1", "n1"); }, "degraded: reboot pending"},
        {"maintenance off", [&] { return mem.ExitMaintenanceMode(ctx, "c1", "n1"); }, "healthy"},
        {"shutdown", [&] { return mem.ShutdownNode(ctx, "c1", "n1"); },
         "degraded: shutdown pending"},
        {"maintenance on", [&] { return mem.EnterMaintenanceMode(ctx, "c1", "n1"); },
         "degraded: maintenance requested"},
        {"upgrade", [&] { return mem.UpgradeNode(ctx, "c1", "n1", "img"); },
         "degraded: upgrade pending"},
        {"apply no reboot", [&] { return mem.ApplyMachineConfig(ctx, "c1", "n1", "x", true); },
         "degraded: config apply pending (no reboot)"},
        {"apply reboot", [&] { return mem.ApplyMachineConfig(ctx, "c1", "n1", "x", false); },
         "degraded: config apply pending (reboot)"},
        {"batch reboot of unlisted nodes", [&] { return mem.BatchReboot(ctx, "c1", {"zz"}); },
         "degraded: batch reboot pending"},
        {"batch upgrade", [&] { return mem.BatchUpgrade(ctx, "c1", {}, "img"); },
         "degraded: batch upgrade pending"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // A step that fails ends the test here, since the later steps build on its state.
        ASSERT_TRUE(s.call().ok());
        EXPECT_EQ(health("c1"), s.wantHealth);
    }
}

// Arguments are tested before health is written. The node comes before the image or payload, so
// node x with an empty image reports the missing node. The seeded health differs from the default,
// so both an overwrite and a reset to "healthy" would be noticed.
TEST_F(MemoryTalos, FailedTestsChangeNothing) {
    mem.Seed("c1", {"n1"}, "degraded: reboot pending");
    const struct {
        const char* name;
        std::function<base::Status()> call;
        std::string wantErr;
    } cases[] = {
        {"upgrade of unlisted node tests the node first",
         [&] { return mem.UpgradeNode(ctx, "c1", "x", ""); }, "node not found: x"},
        {"upgrade without image", [&] { return mem.UpgradeNode(ctx, "c1", "n1", ""); },
         "upgrade image is required"},
        {"apply without bytes", [&] { return mem.ApplyMachineConfig(ctx, "c1", "n1", "", false); },
         "empty machine config payload"},
        {"apply to unlisted node",
         [&] { return mem.ApplyMachineConfig(ctx, "c1", "x", "", false); }, "node not found: x"},
        {"batch upgrade without image", [&] { return mem.BatchUpgrade(ctx, "c1", {"n1"}, ""); },
         "upgrade image is required"},
        {"maintenance off of unlisted node",
         [&] { return mem.ExitMaintenanceMode(ctx, "c1", "x"); }, "node not found: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto st = c.call();
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text(), c.wantErr);
        EXPECT_EQ(health("c1"), "degraded: reboot pending");
    }
}

TEST_F(MemoryTalos, SeedKeepsHealthWhenEmptyAndReplacesNodes) {
    mem.Seed("c1", {"n1"}, "");
    ASSERT_TRUE(mem.RebootNode(ctx, "c1", "n1").ok());
    // The node list is replaced, not merged: n1 is gone, yet the health that its reboot caused
    // stays, because the health text given here is empty.
    mem.Seed("c1", {"n2"}, "");
    EXPECT_EQ(health("c1"), "degraded: reboot pending");
    EXPECT_EQ(*mem.ListNodes(ctx, "c1"), std::vector<std::string>{"n2"});
    // A health text that is not empty does replace the stored one.
    mem.Seed("c1", {"n2"}, "custom");
    EXPECT_EQ(health("c1"), "custom");
}

// Whole texts are compared, so a change of spacing or of the final newline in a sample fails here.
TEST_F(MemoryTalos, TextSamples) {
    mem.Seed("c1", {"n1"}, "");
    EXPECT_EQ(*mem.ReadMachineConfig(ctx, "c1", "n1"),
              "machine:\n  type: worker\ncluster:\n  network:\n    cni:\n      name: none\n");
    // Metrics and diff test the cluster only.
    EXPECT_EQ(*mem.NodeMetrics(ctx, "c1", "unlisted"),
              "Memory: total=8192 MiB, free=4096 MiB\nStats:\n  init: cpu_usage=10, "
              "memory_usage=64\nDisks:\n  /dev/sda: size=51200 MiB, model=MockDisk\n");
    // Neither a nor b was seeded; they only fill the header. The removed and the added line hold
    // the same text, so the body is a fixed sample and not a comparison of two configurations.
    EXPECT_EQ(*mem.ConfigDiff(ctx, "c1", "a", "b"), "--- a\n+++ b\n-machine:\n+machine:\n");
}

}  // namespace
