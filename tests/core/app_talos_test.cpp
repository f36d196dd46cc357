// The Talos facade: what reaches the service, the active-cluster rule and the control-plane guard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "fixtures/recording_talos_service.h"
#include "fixtures/tempdir.h"

namespace {

using base::statusOf;
using fixtures::RecordingTalosService;

// Every test gets its own App with a RecordingTalosService in place of the real one, so a test
// drives the facade through app and then reads back which service operations were called, with
// which arguments. Tests either use this shared recorder or put a fresh one into app.Talos for
// each table row, so that the calls of one row cannot mix with those of another.
struct TalosFacade : ::testing::Test {
    TalosFacade()
        : app(core::Config{"/nonexistent"}), talos(std::make_shared<RecordingTalosService>()) {
        // The fixture and the App share one recorder, so calls made through app can be read
        // through talos. A test that assigns another service to app.Talos must read that one
        // instead.
        app.Talos = talos;
    }
    // roleIs makes NodeRole answer role for every node.
    void roleIs(const std::string& role) {
        // The role is captured by value because the handler outlives this call. It takes any
        // arguments and ignores them, so cluster and node make no difference to the answer.
        talos->onNodeRole = [role](auto&&...) { return base::Result<std::string>(role); };
    }
    core::App app;
    std::shared_ptr<RecordingTalosService> talos;
    base::Context ctx = base::Context::background();
    fixtures::TempDir dir;
};

// One row pairs a facade call with the service operation it must turn into.
struct ForwardCase {
    const char* name;
    // The App is a parameter, not a capture, so the same row can run against an App with or
    // without an active cluster and with any recorder. Calls that return a value are reduced to
    // their status by statusOf.
    std::function<base::Status(core::App&, const base::Context&)> call;
    std::string op;
    std::vector<std::string> args;  // after the active cluster id
};

// Holds the operations that go straight to the service without asking for the node's role. The
// single-node upgrade and the config apply are left out because they look up the role first. Each
// call returns a new vector, so a test may append rows of its own.
std::vector<ForwardCase> forwardCases() {
    using A = core::App;
    using C = base::Context;
    return {
        {"batch reboot",
         [](A& a, const C& c) {
             // The recorder shows a node list as one argument joined by commas: n1 and n2 become
             // the single string "n1,n2".
             return a.TalosBatchReboot(c, {"n1", "n2"});
         },
         "BatchReboot",
         {"n1,n2"}},
        {"batch upgrade",
         [](A& a, const C& c) {
             return a.TalosBatchUpgrade(c, {"cp-1", "w-1"}, "img:1");
         },
         "BatchUpgrade",
         {"cp-1,w-1", "img:1"}},
        {"config diff",
         [](A& a, const C& c) { return statusOf(a.TalosConfigDiff(c, "a", "b")); },
         "ConfigDiff",
         {"a", "b"}},
        {"health", [](A& a, const C& c) { return statusOf(a.TalosHealth(c)); }, "GetHealth", {}},
        {"maintenance off",
         [](A& a, const C& c) { return a.TalosMaintenanceOff(c, "n1"); },
         "ExitMaintenanceMode",
         {"n1"}},
        {"maintenance on",
         [](A& a, const C& c) { return a.TalosMaintenanceOn(c, "n1"); },
         "EnterMaintenanceMode",
         {"n1"}},
        {"metrics",
         [](A& a, const C& c) { return statusOf(a.TalosNodeMetrics(c, " n1 ")); },
         "NodeMetrics",
         {" n1 "}},
        {"version",
         [](A& a, const C& c) { return statusOf(a.TalosNodeVersion(c, "n1")); },
         "NodeVersion",
         {"n1"}},
        {"nodes", [](A& a, const C& c) { return statusOf(a.TalosNodes(c)); }, "ListNodes", {}},
        {"read config",
         [](A& a, const C& c) { return statusOf(a.TalosReadConfig(c, "n1")); },
         "ReadMachineConfig",
         {"n1"}},
        {"reboot",
         [](A& a, const C& c) { return a.TalosReboot(c, "cp-1"); },
         "RebootNode",
         {"cp-1"}},
        {"shutdown",
         [](A& a, const C& c) { return a.TalosShutdown(c, "cp-1"); },
         "ShutdownNode",
         {"cp-1"}},
    };
}

TEST_F(TalosFacade, UnguardedOperationsPassTheActiveClusterAndArgumentsUnchanged) {
    // Without an active cluster each of these calls would fail before it reached the service.
    app.SetActiveCluster("c1");
    for (const auto& c : forwardCases()) {
        SCOPED_TRACE(c.name);
        auto svc = std::make_shared<RecordingTalosService>();
        // A fresh recorder for each row keeps its call list down to that row's calls.
        app.Talos = svc;
        EXPECT_TRUE(c.call(app, ctx).ok());
        std::vector<std::string> want = {"c1"};
        // The cluster id comes first, then the row's arguments. For "batch upgrade" that gives c1,
        // then "cp-1,w-1", then "img:1".
        want.insert(want.end(), c.args.begin(), c.args.end());
        std::vector<RecordingTalosService::Call> wantCalls = {{c.op, want}};
        // The whole list is compared, so an additional call fails the row just as a wrong argument
        // does. The " n1 " of the metrics row also shows that node names are not trimmed.
        EXPECT_EQ(svc->calls(), wantCalls);  // no role lookup, also for batch upgrade
    }
}

TEST_F(TalosFacade, ServiceErrorsPassThroughUnchanged) {
    app.SetActiveCluster("c1");
    for (const auto& c : forwardCases()) {
        SCOPED_TRACE(c.name);
        auto svc = std::make_shared<RecordingTalosService>();
        // Only the operation named in the row is made to fail, so seeing this error also proves
        // that the facade reached that operation.
        svc->failWith(c.op, base::Error("unknown cluster: c1"));
        app.Talos = svc;
        auto st = c.call(app, ctx);
        ASSERT_FALSE(st.ok());
        // The text must match exactly, without a prefix. The role lookup of the guarded operations
        // differs: its errors gain "read role of node cp-1: ".
        EXPECT_EQ(st.error().text(), "unknown cluster: c1");
    }
}

TEST_F(TalosFacade, NoActiveClusterFailsBeforeAnyCall) {
    // The guarded operations are added to the shared rows, because the active-cluster rule holds
    // for them too.
    auto cases = forwardCases();
    const std::string file = dir.write("mc.yaml", "machine: {}\n");
    // The operation and arguments stay empty here since the loop below uses only the name and the
    // call.
    cases.push_back(
        {"upgrade",
         [](core::App& a, const base::Context& c) { return a.TalosUpgrade(c, "n", "i"); },
         "",
         {}});
    cases.push_back({"upgrade cp",
                     [](core::App& a, const base::Context& c) {
                         return a.TalosUpgradeAllowControlPlane(c, "n", "i");
                     },
                     "",
                     {}});
    cases.push_back({"apply",
                     [file](core::App& a, const base::Context& c) {
                         return a.TalosApplyConfig(c, "n", file, false);
                     },
                     "",
                     {}});
    cases.push_back({"apply cp",
                     [file](core::App& a, const base::Context& c) {
                         return a.TalosApplyConfigAllowControlPlane(c, "n", file, false);
                     },
                     "",
                     {}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto st = c.call(app, ctx);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text(), "no active cluster selected");
    }
    // One check after the loop is enough because all rows share the fixture's recorder. It covers
    // the role lookup as well, so the cluster check must come before the guard.
    EXPECT_TRUE(talos->calls().empty());
}

// Runs the two guarded operations and their override variants through one table. The override
// lifts the refusal only: the role is still read, and a failed lookup still stops the change.
TEST_F(TalosFacade, ControlPlaneGuard) {
    app.SetActiveCluster("c1");
    const std::string file = dir.write("mc.yaml", "machine:\n  type: worker\n");
    enum class Op { Upgrade, UpgradeCP, Apply, ApplyCP };
    const struct {
        const char* name;
        Op op;
        std::optional<std::string> role;  // nullopt: the role lookup fails
        std::string wantErr;              // empty: the node is changed
    } cases[] = {
        {"upgrade refuses controlplane", Op::Upgrade, "controlplane",
         "refusing upgrade on controlplane node cp-1 without explicit controlplane override"},
        {"upgrade refuses any case", Op::Upgrade, "ControlPlane",
         "refusing upgrade on controlplane node cp-1 without explicit controlplane override"},
        {"upgrade accepts worker", Op::Upgrade, "worker", ""},
        {"upgrade accepts empty role", Op::Upgrade, "", ""},
        {"upgrade does not match a longer role", Op::Upgrade, "controlplane-2", ""},
        {"override accepts controlplane", Op::UpgradeCP, "CONTROLPLANE", ""},
        {"override still needs the role", Op::UpgradeCP, std::nullopt,
         "read role of node cp-1: node not found: cp-1"},
        {"upgrade fails on role lookup", Op::Upgrade, std::nullopt,
         "read role of node cp-1: node not found: cp-1"},
        {"apply refuses controlplane", Op::Apply, "controlplane",
         "refusing machine config apply on controlplane node cp-1 without explicit "
         "controlplane override"},
        {"apply accepts worker", Op::Apply, "worker", ""},
        {"apply override accepts controlplane", Op::ApplyCP, "controlplane", ""},
        {"apply fails on role lookup", Op::ApplyCP, std::nullopt,
         "read role of node cp-1: node not found: cp-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto svc = std::make_shared<RecordingTalosService>();
        // A row with a role, even an empty one, gets a successful lookup. Only nullopt makes the
        // lookup itself fail, which is why the field is an optional and not a plain string.
        if (c.role) {
            auto role = *c.role;
            svc->onNodeRole = [role](auto&&...) { return base::Result<std::string>(role); };
        } else {
            svc->failWith("NodeRole", base::Error("node not found: cp-1"));
        }
        app.Talos = svc;
        base::Status st = base::ok();
        switch (c.op) {
            case Op::Upgrade:
                st = app.TalosUpgrade(ctx, "cp-1", "img:2");
                break;
            case Op::UpgradeCP:
                st = app.TalosUpgradeAllowControlPlane(ctx, "cp-1", "img:2");
                break;
            case Op::Apply:
                st = app.TalosApplyConfig(ctx, "cp-1", file, true);
                break;
            case Op::ApplyCP:
                st = app.TalosApplyConfigAllowControlPlane(ctx, "cp-1", file, true);
                break;
        }
        // Each pair of variants ends in the same service operation, so the override must not be
        // visible in what the service receives.
        const bool upgrade = c.op == Op::Upgrade || c.op == Op::UpgradeCP;
        const std::string changeOp = upgrade ? "UpgradeNode" : "ApplyMachineConfig";
        // Exactly one lookup is expected in every row, whether the node is changed, refused or
        // unreadable.
        EXPECT_EQ(svc->callsOf("NodeRole"),
                  (std::vector<std::vector<std::string>>{{"c1", "cp-1"}}));
        if (c.wantErr.empty()) {
            EXPECT_TRUE(st.ok()) << st.error().text();
            // For an apply the service receives the text of the file, not its path, and the flag
            // is recorded as the word "true".
            std::vector<std::string> want =
                upgrade
                    ? std::vector<std::string>{"c1", "cp-1", "img:2"}
                    : std::vector<std::string>{"c1", "cp-1", "machine:\n  type: worker\n", "true"};
            EXPECT_EQ(svc->callsOf(changeOp), (std::vector<std::vector<std::string>>{want}));
        } else {
            ASSERT_FALSE(st.ok());
            EXPECT_EQ(st.error().text(), c.wantErr);
            // A refusal or a failed lookup must leave the node alone, so the changing operation
            // may not appear at all.
            EXPECT_TRUE(svc->callsOf(changeOp).empty());
        }
    }
}

TEST_F(TalosFacade, ApplyConfigReadsTheExpandedPath) {
    app.SetActiveCluster("c1");
    roleIs("worker");
    dir.write("node.yaml", "machine:\n  type: worker\n");
    const char* oldHome = std::getenv("HOME");
    // The value is copied before setenv, which may invalidate the pointer that getenv returned.
    // Afterwards the pointer only tells whether HOME was set.
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", dir.path().c_str(), 1);
    auto st = app.TalosApplyConfig(ctx, "w-1", "  ~/node.yaml \t", false);
    // HOME is restored before the first ASSERT, because a failing ASSERT leaves the test at once
    // and later tests in this process would see the changed value.
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_EQ(talos->callsOf("ApplyMachineConfig"),
              (std::vector<std::vector<std::string>>{
                  {"c1", "w-1", "machine:\n  type: worker\n", "false"}}));
}

TEST_F(TalosFacade, ApplyConfigWithMissingFileTouchesNoNode) {
    app.SetActiveCluster("c1");
    // A worker passes the guard, so the failure below can only come from reading the file.
    roleIs("worker");
    auto st = app.TalosApplyConfig(ctx, "w-1", dir.file("missing.yaml"), false);
    ASSERT_FALSE(st.ok());
    // Only the path is looked for, which leaves the wording of the system error open.
    EXPECT_NE(st.error().text().find(dir.file("missing.yaml")), std::string::npos)
        << st.error().text();
    EXPECT_TRUE(talos->callsOf("ApplyMachineConfig").empty());
}

TEST_F(TalosFacade, RefusalComesBeforeTheFileIsRead) {
    app.SetActiveCluster("c1");
    roleIs("controlplane");
    // The file is missing here too, but the role is controlplane. Getting the refusal and not a
    // read error shows which check runs first.
    auto st = app.TalosApplyConfig(ctx, "cp-1", dir.file("missing.yaml"), false);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(),
              "refusing machine config apply on controlplane node cp-1 without explicit "
              "controlplane override");
}

}  // namespace
