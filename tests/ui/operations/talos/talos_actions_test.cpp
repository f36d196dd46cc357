// The Talos action table run over App with the recording Talos fake: guards, questions, the
// calls and their arguments, audit entries, output and status of every action.
#include "ui/operations/talos/talos_actions.h"

#include <gtest/gtest.h>

#include "core/app.h"
#include "fixtures/recording_talos_service.h"
#include "fixtures/tempdir.h"

namespace ui::operations::talos {
namespace {

using fixtures::RecordingTalosService;
using Call = RecordingTalosService::Call;
using Strings = std::vector<std::string>;

// Runs entries of the Talos action table, looked up by label, against a recording fake and checks
// the effects they return instead of any window. An action passes its input guard, then asks its
// question if it has one, then calls the service, and each stage can end it early. The shared
// inputs start out complete for single-node actions, so a test changes only what its case is
// about. What comes back is the action's effects, the questions asked and the calls seen by the
// fake.
struct Ran {
    TalosEffects fx;
    std::vector<std::string> questions;
    // Everything the current fake has recorded so far, not just this run's calls; tests that run
    // twice on one fake look at the last entry.
    std::vector<Call> calls;
};

// Holds an app on a temporary directory with the fake plugged in, and a set of inputs that gets
// single-node actions past their guards.
struct TalosActionsTest : ::testing::Test {
    TalosActionsTest() : app(core::Config{dir.path()}) {
        app.Talos = talos;
        app.SetActiveCluster("c1");
        in.node = "n1";
        in.nodeB = "n2";
        in.image = "img:1";
        // A real file, because Apply Config sends the content and not the path. The text must
        // match what the tests expect in the recorded call.
        in.path = dir.write("machine.yaml", "machine:\n  type: worker\n");
        in.noReboot = true;
    }

    // Looks up the action and runs it with a fixed answer to every question, keeping the question
    // texts. An unknown label is reported as a test failure and gives an empty result.
    Ran run(const std::string& label, bool answer = true) {
        const TalosAction* action = findTalosAction(label);
        EXPECT_NE(action, nullptr) << label;
        Ran r;
        // A fatal assertion can't be used in a function that returns a value, so the null case
        // leaves by hand before the pointer is dereferenced.
        if (action == nullptr) return r;
        r.fx = runTalosAction(
            *action, in, app, base::Context::background(),
            [&](const std::string& q) {
                r.questions.push_back(q);
                return answer;
            },
            [this] { return app.GetActiveCluster(); });
        // Copied after the run, so the result stays valid when a test later swaps the fake.
        r.calls = talos->calls();
        return r;
    }

    // Must stay above app: members are initialised in the order they are declared, and the
    // constructor builds the app's configuration from this directory's path.
    fixtures::TempDir dir;
    std::shared_ptr<RecordingTalosService> talos = std::make_shared<RecordingTalosService>();
    core::App app;
    TalosInputs in;
};

// Only the word true switches a flag on, in any case and with blanks around it. 1, yes and truex
// are all off, so a mistyped override stays off.
TEST_F(TalosActionsTest, FlagsAreTrueOnlyForTrueIgnoringCaseAndBlanks) {
    const struct {
        const char* text;
        bool want;
    } cases[] = {{"true", true}, {" TRUE ", true}, {"True", true},  {"yes", false},
                 {"", false},    {"1", false},     {"truex", false}};
    for (const auto& c : cases) EXPECT_EQ(talosFlag(c.text), c.want) << c.text;
}

// The success path of every row below: the question, the exact calls in order, the audit entry,
// the output and the status.
TEST_F(TalosActionsTest, EveryActionCallsRecordsAndReports) {
    // The same text as the fixture's machine.yaml; Apply Config is expected to send it unchanged.
    const std::string cfg = "machine:\n  type: worker\n";
    struct Case {
        const char* label;
        // Gets both the fake and the inputs, so a row can script an answer or select nodes;
        // nullptr means the fixture's state is enough.
        std::function<void(RecordingTalosService&, TalosInputs&)> setup;
        std::string question;  // "" = not asked
        // The full list in order. Upgrade Node and Apply Config look up the node's role first, so
        // they expect two calls.
        std::vector<Call> calls;
        std::string auditAction, auditTarget;
        // No value means the action leaves the output alone, as Reboot does, which is different
        // from showing an empty text.
        std::optional<std::string> output;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"Health",
         [](auto& t, auto&) {
             // Takes any arguments, since only the answer matters here; the arguments are checked
             // through the recorded calls.
             t.onGetHealth = [](auto&&...) {
                 return base::Result<std::string>("degraded (1/3 reachable)");
             };
         },
         "",
         {{"GetHealth", {"c1"}}},
         "ui.talos.health",
         "c1",
         "Talos health: degraded (1/3 reachable)",
         "Talos health: degraded (1/3 reachable)"},
        {"Nodes",
         [](auto& t, auto&) {
             t.onListNodes = [](auto&&...) { return base::Result<Strings>(Strings{"a", "b"}); };
         },
         "",
         {{"ListNodes", {"c1"}}},
         "ui.talos.nodes",
         "c1",
         "a\nb",
         "Found 2 nodes"},
        {"Version",
         [](auto& t, auto&) {
             t.onNodeVersion = [](auto&&...) { return base::Result<std::string>("v1.13.2 abc"); };
         },
         "",
         {{"NodeVersion", {"c1", "n1"}}},
         "ui.talos.version",
         "n1",
         "Talos version: v1.13.2 abc",
         "Version fetched"},
        {"Reboot",
         nullptr,
         "Reboot Talos node n1?",
         {{"RebootNode", {"c1", "n1"}}},
         "ui.talos.reboot",
         "n1",
         std::nullopt,
         "Talos reboot requested"},
        {"Shutdown",
         nullptr,
         "Shutdown Talos node n1?",
         {{"ShutdownNode", {"c1", "n1"}}},
         "ui.talos.shutdown",
         "n1",
         std::nullopt,
         "Talos shutdown requested"},
        {"Enable",
         nullptr,
         "Enable maintenance mode for Talos node n1?",
         {{"EnterMaintenanceMode", {"c1", "n1"}}},
         "ui.talos.maintenance-on",
         "n1",
         std::nullopt,
         "Talos maintenance mode requested"},
        {"Disable",
         nullptr,
         "Disable maintenance mode for Talos node n1?",
         {{"ExitMaintenanceMode", {"c1", "n1"}}},
         "ui.talos.maintenance-off",
         "n1",
         std::nullopt,
         "Talos maintenance mode disable requested"},
        {"Upgrade Node",
         nullptr,
         "Upgrade Talos node n1 to img:1?",
         {{"NodeRole", {"c1", "n1"}}, {"UpgradeNode", {"c1", "n1", "img:1"}}},
         "ui.talos.upgrade",
         "n1",
         std::nullopt,
         "Talos upgrade requested"},
        {"Get Config",
         [](auto& t, auto&) {
             t.onReadMachineConfig = [](auto&&...) { return base::Result<std::string>("cfg"); };
         },
         "",
         {{"ReadMachineConfig", {"c1", "n1"}}},
         "ui.talos.config-get",
         "n1",
         "cfg",
         "Talos config fetched"},
        {"Apply Config",
         nullptr,
         "Apply machine config from " + in.path + " to node n1?",
         {{"NodeRole", {"c1", "n1"}}, {"ApplyMachineConfig", {"c1", "n1", cfg, "true"}}},
         "ui.talos.config-apply",
         "n1",
         std::nullopt,
         "Talos config apply requested"},
        {"Node Metrics",
         [](auto& t, auto&) {
             t.onNodeMetrics = [](auto&&...) { return base::Result<std::string>("Memory: x\n"); };
         },
         "",
         {{"NodeMetrics", {"c1", "n1"}}},
         "ui.talos.metrics",
         "n1",
         "Memory: x\n",
         "Talos metrics fetched"},
        {"Config Diff",
         [](auto& t, auto&) {
             t.onConfigDiff = [](auto&&...) {
                 return base::Result<std::string>("--- n1\n+++ n2\n");
             };
         },
         "",
         {{"ConfigDiff", {"c1", "n1", "n2"}}},
         "ui.talos.config-diff",
         "n1 vs n2",
         "--- n1\n+++ n2\n",
         "Config diff fetched"},
        {"Batch Reboot",
         [](auto&, auto& i) {
             // The batch actions ignore the single node and use this selection. It shows up as a
             // count of 3 in the question and the status, and joined as a,b,c in the call and the
             // audit target.
             i.selected = {"a", "b", "c"};
         },
         "Reboot 3 Talos nodes?",
         {{"BatchReboot", {"c1", "a,b,c"}}},
         "ui.talos.batch-reboot",
         "a,b,c",
         std::nullopt,
         "Batch reboot requested for 3 nodes"},
        {"Batch Upgrade",
         [](auto&, auto& i) {
             i.selected = {"a", "b"};
         },
         "Upgrade 2 Talos nodes to img:1?",
         {{"BatchUpgrade", {"c1", "a,b", "img:1"}}},
         "ui.talos.batch-upgrade",
         "a,b",
         std::nullopt,
         "Batch upgrade requested for 2 nodes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new fake for each row keeps scripted answers and recorded calls from leaking into the
        // next. The app needs the new pointer too, or it would go on calling the old one.
        talos = std::make_shared<RecordingTalosService>();
        app.Talos = talos;
        // Setup may change the shared inputs, so they are put back after the run, before the
        // checks.
        TalosInputs saved = in;
        // Rows without setup hold an empty function, and calling one would throw.
        if (c.setup) c.setup(*talos, in);
        Ran r = run(c.label);
        in = saved;
        EXPECT_EQ(r.questions, c.question.empty() ? Strings{} : Strings{c.question});
        EXPECT_EQ(r.calls, c.calls);
        // Fatal, because the lines below read through the optional.
        ASSERT_TRUE(r.fx.audit.has_value());
        EXPECT_EQ(r.fx.audit->action, c.auditAction);
        EXPECT_EQ(r.fx.audit->target, c.auditTarget);
        EXPECT_TRUE(r.fx.audit->err.ok());
        EXPECT_EQ(r.fx.output, c.output);
        EXPECT_FALSE(r.fx.error.has_value());
        EXPECT_EQ(r.fx.status, c.status);
    }
}

// Covers both early exits: an input that is missing and a question answered with no. For Upgrade
// Node and Apply Config it also shows that the question comes before the role lookup, since
// declining leaves no call at all.
TEST_F(TalosActionsTest, GuardsAndDeclinedQuestionsCallAndRecordNothing) {
    // Rows with answer true would agree if asked, so it is the guard that must stop them. Rows
    // with false have complete inputs and stop at the question. The fixture selects no nodes,
    // which is why the first batch rows need no change.
    const struct {
        const char* label;
        std::function<void(TalosInputs&)> change;
        bool answer;
        std::string status;
    } cases[] = {
        {"Version", [](auto& i) { i.node = ""; }, true, "Set node for version"},
        {"Reboot", [](auto& i) { i.node = ""; }, true, "Set node for reboot"},
        {"Upgrade Node", [](auto& i) { i.image = ""; }, true, "Set node and upgrade image"},
        {"Apply Config", [](auto& i) { i.path = ""; }, true, "Set node and config path"},
        {"Config Diff", [](auto& i) { i.nodeB = ""; }, true, "Set both nodes for config diff"},
        {"Batch Reboot", [](auto&) {}, true, "Select nodes for batch reboot"},
        // The selection is checked before the image.
        {"Batch Upgrade", [](auto& i) { i.image = ""; }, true, "Select nodes for batch upgrade"},
        {"Batch Upgrade",
         [](auto& i) {
             // A selection gets this row past the first check, so the missing image is what stops
             // it.
             i.selected = {"a", "b"};
             i.image = "";
         },
         true, "Set upgrade image"},
        {"Reboot", [](auto&) {}, false, "Talos reboot cancelled"},
        {"Shutdown", [](auto&) {}, false, "Talos shutdown cancelled"},
        {"Enable", [](auto&) {}, false, "Talos maintenance enable cancelled"},
        {"Disable", [](auto&) {}, false, "Talos maintenance disable cancelled"},
        {"Upgrade Node", [](auto&) {}, false, "Talos upgrade cancelled"},
        {"Apply Config", [](auto&) {}, false, "Talos config apply cancelled"},
        {"Batch Reboot", [](auto& i) { i.selected = {"a"}; }, false, "Batch reboot cancelled"},
        {"Batch Upgrade", [](auto& i) { i.selected = {"a"}; }, false, "Batch upgrade cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        TalosInputs saved = in;
        c.change(in);
        Ran r = run(c.label, c.answer);
        in = saved;
        EXPECT_EQ(r.fx.status, c.status);
        // One fake serves the whole loop, so this also fails if an earlier row made a call.
        EXPECT_TRUE(r.calls.empty());
        EXPECT_FALSE(r.fx.audit.has_value());
        EXPECT_FALSE(r.fx.output.has_value());
    }
}

// Control plane nodes need an explicit override, and upgrade and config apply each have their own.
// One fake is used throughout, so calls add up over the four runs.
TEST_F(TalosActionsTest, ControlPlaneOverrideAndNoRebootFlag) {
    // The mixed case is deliberate input: the role still has to be recognised as a control plane.
    talos->onNodeRole = [](auto&&...) { return base::Result<std::string>("ControlPlane"); };
    const std::string refused =
        "refusing upgrade on controlplane node n1 without explicit controlplane override";

    // Yes is not true, so the override stays off and the upgrade is refused.
    in.upgradeOverride = talosFlag("yes");
    Ran r = run("Upgrade Node");
    // The role lookup is the only call: the refusal comes before the upgrade is sent.
    EXPECT_EQ(r.calls, (std::vector<Call>{{"NodeRole", {"c1", "n1"}}}));
    ASSERT_TRUE(r.fx.error.has_value());
    EXPECT_EQ(r.fx.status, "Upgrade failed");
    EXPECT_EQ(r.fx.error->text(), refused);
    ASSERT_TRUE(r.fx.audit.has_value());
    // A refusal is recorded with its reason, unlike a declined question, which leaves no audit
    // entry.
    EXPECT_EQ(r.fx.audit->err.error().text(), refused);
    EXPECT_FALSE(r.fx.output.has_value());

    in.upgradeOverride = talosFlag(" TRUE ");
    r = run("Upgrade Node");
    EXPECT_EQ(r.fx.status, "Talos upgrade requested");
    // Checks the last call only, as the role lookups of both runs come before it in the list.
    EXPECT_EQ(r.calls.back(), (Call{"UpgradeNode", {"c1", "n1", "img:1"}}));

    // An empty text turns the flag off, which reaches the service as the final "false" in the call
    // checked at the end.
    in.noReboot = talosFlag("");
    // The upgrade override is still on here, yet the apply is refused: one override does not cover
    // the other action.
    r = run("Apply Config");
    EXPECT_EQ(r.fx.status, "Config apply failed");
    EXPECT_EQ(r.fx.error->text(),
              "refusing machine config apply on controlplane node n1 without explicit "
              "controlplane override");
    in.applyOverride = talosFlag("true");
    r = run("Apply Config");
    EXPECT_EQ(r.fx.status, "Talos config apply requested");
    EXPECT_EQ(r.calls.back(),
              (Call{"ApplyMachineConfig", {"c1", "n1", "machine:\n  type: worker\n", "false"}}));
}

// On failure the status shows only the fixed prefix, while the error itself travels separately and
// into the audit entry.
TEST_F(TalosActionsTest, FailuresShowThePrefixAndOnlySomePutTheErrorIntoTheOutput) {
    const struct {
        const char* label;
        const char* op;
        std::string prefix;
        // True for Node Metrics and Config Diff, whose error text also goes to the output; the
        // other rows leave the output alone.
        bool errorToOutput;
    } cases[] = {
        {"Health", "GetHealth", "Talos health failed", false},
        {"Nodes", "ListNodes", "Talos node list failed", false},
        {"Version", "NodeVersion", "Version failed", false},
        {"Get Config", "ReadMachineConfig", "Config get failed", false},
        {"Node Metrics", "NodeMetrics", "Talos metrics failed", true},
        {"Config Diff", "ConfigDiff", "Config diff failed", true},
        {"Reboot", "RebootNode", "Reboot failed", false},
        {"Batch Reboot", "BatchReboot", "Batch reboot failed", false},
    };
    // Needed by Batch Reboot, which would otherwise stop at its guard and never reach the failing
    // call.
    in.selected = {"a", "b", "c"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        talos = std::make_shared<RecordingTalosService>();
        // Fails only the operation named in the row, on a fake used for that row alone.
        talos->failWith(c.op, base::Error("boom"));
        app.Talos = talos;
        Ran r = run(c.label);
        EXPECT_EQ(r.fx.status, c.prefix);
        ASSERT_TRUE(r.fx.error.has_value());
        EXPECT_EQ(r.fx.error->text(), "boom");
        ASSERT_TRUE(r.fx.audit.has_value());
        EXPECT_FALSE(r.fx.audit->err.ok());
        // With the flag set the output must be exactly boom, otherwise there must be no output,
        // not even an empty one.
        EXPECT_EQ(r.fx.output, c.errorToOutput ? std::optional<std::string>("boom") : std::nullopt);
    }
}

// Health takes its target from the active cluster. With none selected it fails before the service
// is called, but the attempt is still recorded, with an empty target.
TEST_F(TalosActionsTest, WithoutActiveClusterHealthRecordsAnEmptyTarget) {
    app.SetActiveCluster("");
    Ran r = run("Health");
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(r.fx.status, "Talos health failed");
    EXPECT_EQ(r.fx.error->text(), "no active cluster selected");
    ASSERT_TRUE(r.fx.audit.has_value());
    EXPECT_EQ(r.fx.audit->action, "ui.talos.health");
    EXPECT_EQ(r.fx.audit->target, "");
}

}  // namespace
}  // namespace ui::operations::talos
