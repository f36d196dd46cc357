// Tests of the Talos Nodes sub-view: fields and buttons wired to the action table, the batch
// list, and the sub-view against the test Talos server over mutual TLS.
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "fixtures/talos_server/talos_server.h"
#include "ui/audit_entries.h"
#include "ui/operations/talos/talos_actions.h"
#include "ui/page_buttons.h"
#include "ui/ui_harness.h"

namespace {

using Strings = std::vector<std::string>;
using Call = fixtures::RecordingTalosService::Call;

// Returns the widget that holds the whole sub-view, looked up by its object name. The layout test
// asserts it is not null before it walks the children.
QWidget* page(uitest::Harness& h) {
    return h.find<QWidget>("talos.page");
}

// The lookup is confined to this page because captions repeat elsewhere: the Multi-Cluster page
// also has "Select All" and "Clear".
QPushButton* button(uitest::Harness& h, const QString& text) {
    return uitest::pageButton(h, "talos.page", text);
}

QLineEdit* field(uitest::Harness& h, const char* name) {
    return h.find<QLineEdit>(name);
}

TEST(TalosOpsView, LayoutPresetsAndButtons) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    ASSERT_NE(page(h), nullptr);
    Strings groups;
    // findChildren walks the widget tree in child order, so the comparison below pins the order of
    // the group boxes as well as their titles. A literal ampersand is written "&&" in a Qt title,
    // since a single one marks a shortcut letter, so it is folded back before comparing.
    for (QGroupBox* g : page(h)->findChildren<QGroupBox*>())
        groups.push_back(g->title().replace("&&", "&").toStdString());
    EXPECT_EQ(groups, (Strings{"Info", "Power", "Maintenance", "Upgrade", "Machine Config",
                               "Metrics & Diff", "Batch Operations"}));
    EXPECT_EQ(field(h, "talos.image")->text().toStdString(),
              ui::operations::talos::DefaultInstallerImage);
    EXPECT_EQ(field(h, "talos.noReboot")->text(), "true");
    EXPECT_EQ(field(h, "talos.upgradeOverride")->text(), "false");
    EXPECT_EQ(field(h, "talos.applyOverride")->text(), "false");
    EXPECT_EQ(field(h, "talos.node")->placeholderText(), "Talos node IP or hostname");
    // The loop runs over the action table itself, so an action added there without a button of the
    // same label fails here. The red style must match the destructive flag both ways: a plain
    // action must have no style at all.
    for (const ui::operations::talos::TalosAction& a : ui::operations::talos::talosActions()) {
        QPushButton* b = button(h, QString::fromStdString(a.label));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->styleSheet(), a.destructive ? "color: #c00000;" : "") << a.label;
    }
    EXPECT_EQ(h.find<QListWidget>("talos.batchList")->selectionMode(),
              QAbstractItemView::ExtendedSelection);
}

TEST(TalosOpsView, FieldsAreTrimmedAndResultsShown) {
    uitest::Harness h;
    // The replies take any argument list, because this test checks the arguments through the
    // recorded calls instead.
    h.talos->onNodeVersion = [](auto&&...) { return base::Result<std::string>("v1.13.2 abc"); };
    h.talos->onGetHealth = [](auto&&...) {
        return base::Result<std::string>("degraded (1/3 reachable)");
    };
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    auto& ui = h.ui();

    // A node of only spaces counts as missing: the click ends in a status that names the action,
    // and the service is not called.
    field(h, "talos.node")->setText("   ");
    button(h, "Version")->click();
    EXPECT_EQ(h.statusText(), "Set node for version");
    EXPECT_TRUE(h.talos->calls().empty());

    field(h, "talos.node")->setText(" 10.0.0.5 ");
    button(h, "Version")->click();
    // The whole call list is compared, so this also proves that the click made just one call, with
    // the active cluster first and the node without its spaces.
    EXPECT_EQ(h.talos->calls(), (std::vector<Call>{{"NodeVersion", {"c1", "10.0.0.5"}}}));
    EXPECT_EQ(ui.opsOutput->toPlainText(), "Talos version: v1.13.2 abc");
    EXPECT_EQ(h.statusText(), "Version fetched");

    button(h, "Health")->click();
    // Health puts its result in both the output pane and the status, whereas Version shows a fixed
    // status and only the output holds the answer.
    EXPECT_EQ(ui.opsOutput->toPlainText(), "Talos health: degraded (1/3 reachable)");
    EXPECT_EQ(h.statusText(), "Talos health: degraded (1/3 reachable)");

    // " TRUE " in the upgrade override reaches the control-plane variant; a declined question
    // calls nothing.
    h.talos->onNodeRole = [](auto&&...) { return base::Result<std::string>("controlplane"); };
    field(h, "talos.upgradeOverride")->setText(" TRUE ");
    // The answers are used in order: the first click is declined and the second accepted. Both
    // clicks ask, so two equal questions are expected below.
    h.confirmAnswers = {false, true};
    button(h, "Upgrade Node")->click();
    EXPECT_EQ(h.statusText(), "Talos upgrade cancelled");
    button(h, "Upgrade Node")->click();
    EXPECT_EQ(h.statusText(), "Talos upgrade requested");
    EXPECT_EQ(h.questions,
              (Strings{"Upgrade Talos node 10.0.0.5 to " +
                           std::string(ui::operations::talos::DefaultInstallerImage) + "?",
                       "Upgrade Talos node 10.0.0.5 to " +
                           std::string(ui::operations::talos::DefaultInstallerImage) + "?"}));

    auto entries = uitest::auditEntries(h);
    // Five clicks leave three entries: the Version click without a node and the declined upgrade
    // are not recorded.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Action, "ui.talos.version");
    EXPECT_EQ(entries[0].Target, "10.0.0.5");
    EXPECT_EQ(entries[1].Action, "ui.talos.health");
    // The target of a health check is the cluster, even though the node field is filled at that
    // moment.
    EXPECT_EQ(entries[1].Target, "c1");
    EXPECT_EQ(entries[2].Action, "ui.talos.upgrade");
    EXPECT_EQ(entries[2].Outcome, "ok");
}

TEST(TalosOpsView, BatchListAndABatchThatFailsOnItsSecondNode) {
    uitest::Harness h;
    // The handler captures this flag by reference, so setting it later makes the next load fail
    // without building the window again.
    bool listFails = false;
    h.talos->onListNodes = [&](auto&&...) -> base::Result<Strings> {
        if (listFails) return base::Error("unknown cluster: c1");
        return Strings{"10.0.0.1", "10.0.0.2", "10.0.0.3"};
    };
    Strings rebooted;
    h.talos->onBatchReboot = [&](const base::Context&, const std::string&,
                                 const Strings& nodes) -> base::Status {
        for (const std::string& n : nodes) {
            if (n == "10.0.0.2") return base::Error("reboot 10.0.0.2: node is rebooting");
            rebooted.push_back(n);
        }
        return base::ok();
    };
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    auto* list = h.find<QListWidget>("talos.batchList");

    // The list is still empty here, so nothing can be selected and the guard answers before any
    // question is asked.
    button(h, "Batch Reboot")->click();
    EXPECT_EQ(h.statusText(), "Select nodes for batch reboot");

    button(h, "Load Nodes")->click();
    EXPECT_EQ(h.statusText(), "Loaded 3 nodes");
    ASSERT_EQ(list->count(), 3);
    button(h, "Select All")->click();
    EXPECT_EQ(list->selectedItems().size(), 3);
    // Clear drops only the selection. The three items must stay, or the failed load below would
    // have no old items to keep.
    button(h, "Clear")->click();
    EXPECT_EQ(list->selectedItems().size(), 0);
    EXPECT_EQ(list->count(), 3);

    listFails = true;
    button(h, "Load Nodes")->click();
    EXPECT_EQ(h.statusText(), "Talos node list failed: unknown cluster: c1");
    EXPECT_EQ(list->count(), 3) << "a failed load keeps the old items";

    // The nodes are selected before the click so that the blank image is the only thing left to
    // refuse. No question is asked either, since the list of questions checked below holds just
    // the reboot.
    field(h, "talos.image")->setText(" ");
    button(h, "Select All")->click();
    button(h, "Batch Upgrade")->click();
    EXPECT_EQ(h.statusText(), "Set upgrade image");

    h.confirmAnswers = {true};
    // The selection made for the refused upgrade is still in place, so the reboot covers all three
    // nodes.
    button(h, "Batch Reboot")->click();
    EXPECT_EQ(h.questions, (Strings{"Reboot 3 Talos nodes?"}));
    EXPECT_EQ(rebooted, (Strings{"10.0.0.1"}));
    EXPECT_EQ(h.statusText(), "Batch reboot failed: reboot 10.0.0.2: node is rebooting");
    auto entries = uitest::auditEntries(h);
    ASSERT_EQ(entries.size(), 1u) << "list loads are not recorded";
    EXPECT_EQ(entries[0].Action, "ui.talos.batch-reboot");
    // The target names each selected node, joined by commas, and not just the one that was
    // rebooted before the error.
    EXPECT_EQ(entries[0].Target, "10.0.0.1,10.0.0.2,10.0.0.3");
    EXPECT_EQ(entries[0].Outcome, "error");
}

// A role lookup that got no answer was reported as the change's own failure: the upgrade
// seemed to have timed out, though none was sent.
TEST(TalosOpsView, AGuardThatGetsNoAnswerNamesItsStep) {
    uitest::Harness h;
    // Only the role lookup is made to fail, with the error kind of an expired deadline. The status
    // must name that step ahead of the error text.
    h.talos->failWith("NodeRole", base::Error("no answer from 10.0.0.5 within 30s",
                                              base::ErrorKind::DeadlineExceeded));
    ASSERT_TRUE(h.build());
    h.setActiveCluster("c1");
    field(h, "talos.node")->setText("10.0.0.5");
    // This file does not exist, yet Apply Config is expected to report the role lookup, so the
    // role error has to come before any complaint about the file.
    field(h, "talos.configPath")->setText("/nonexistent/worker.yaml");
    const struct {
        const char* button;
        const char* status;
    } cases[] = {
        {"Upgrade Node", "Upgrade failed: "},
        {"Apply Config", "Config apply failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // A yes is supplied for each case, so a declined question cannot be the reason that no
        // change is sent.
        h.confirmAnswers = {true};
        button(h, c.button)->click();
        EXPECT_EQ(h.statusText(), std::string(c.status) +
                                      "read role of node 10.0.0.5: no answer from 10.0.0.5 "
                                      "within 30s");
    }
    // The statuses speak of a failed upgrade and a failed apply, but neither request may have
    // left: the role lookup stops both.
    EXPECT_TRUE(h.talos->callsOf("UpgradeNode").empty());
    EXPECT_TRUE(h.talos->callsOf("ApplyMachineConfig").empty());
}

// The sub-view on NewApp's own Talos service; one node runs Talos 1.14, which refuses the
// REBOOT apply mode, so Apply Config with "No Reboot" false takes two applies and a reboot
// and still writes one audit entry.
TEST(TalosOpsView, AgainstTheTestTalosServerOverMutualTLS) {
    fixtures::TalosTestServer server;
    fixtures::TalosNode node;
    node.tag = "v1.14.0";
    node.sha = "9f8e7d6c";
    // This text serves twice: Get Config must show it unchanged, and its type makes the node a
    // worker for the role lookup. The override fields can therefore keep their default of "false".
    node.machineConfigs = {{"persistent", "version: v1alpha1\nmachine:\n  type: worker\n"}};
    node.rebootApplyUnimplemented = true;
    server.setNode("10.5.0.3", node);

    uitest::Harness h(uitest::Harness::Options{true});
    const std::string talosconfig = h.home() + "/talosconfig";
    ASSERT_TRUE(base::writeFileAtomic(talosconfig, server.talosconfig({"10.5.0.3"})).ok());
    ASSERT_TRUE(
        base::writeFileAtomic(h.home() + "/worker.yaml", "machine:\n  type: worker\n").ok());
    // The fifth value is the path of the talosconfig written above. The fourth, a kubeconfig path
    // in other profiles, stays empty.
    h.addProfile({"talos-1", "Talos One", "talos", "", talosconfig, "", ""});
    ASSERT_TRUE(h.build());
    h.setActiveCluster("talos-1");
    auto& ui = h.ui();

    field(h, "talos.node")->setText("10.5.0.3");
    button(h, "Version")->click();
    EXPECT_EQ(ui.opsOutput->toPlainText(), "Talos version: v1.14.0 9f8e7d6c");
    // One yes is for the reboot and the other for the Apply Config click further down.
    h.confirmAnswers = {true, true};
    button(h, "Reboot")->click();
    EXPECT_EQ(h.statusText(), "Talos reboot requested");
    button(h, "Get Config")->click();
    EXPECT_EQ(ui.opsOutput->toPlainText(), "version: v1alpha1\nmachine:\n  type: worker\n");
    EXPECT_EQ(h.statusText(), "Talos config fetched");

    // The spaces are trimmed and "~" stands for the harness's home, where worker.yaml was written.
    // The question still shows the path with "~", as it was typed.
    field(h, "talos.configPath")->setText(" ~/worker.yaml ");
    field(h, "talos.noReboot")->setText("false");
    // The earlier clicks sent requests too, a reboot among them. Without this the list below would
    // not show what Apply Config alone sends.
    server.clearRequests();
    button(h, "Apply Config")->click();
    EXPECT_EQ(h.questions.back(), "Apply machine config from ~/worker.yaml to node 10.5.0.3?");
    EXPECT_EQ(h.statusText(), "Talos config apply requested");
    Strings methods;
    for (const fixtures::TalosRequest& r : server.requests()) {
        // The mode is appended to apply requests only, which tells the two applies apart: mode 0
        // is tried first and refused by this node, then mode 2 is taken and a separate Reboot
        // follows.
        methods.push_back(r.method + (r.method == "ApplyConfiguration"
                                          ? ":" + std::to_string(r.mode)
                                          : std::string()));
        EXPECT_EQ(r.node, "10.5.0.3") << r.method;
    }
    // The role lookup reads the config first.
    EXPECT_EQ(methods, (Strings{"Get", "ApplyConfiguration:0", "ApplyConfiguration:2", "Reboot"}));

    auto entries = uitest::auditEntries(h);
    Strings actions;
    for (const core::AuditEntry& e : entries) {
        actions.push_back(e.Action);
        EXPECT_EQ(e.ClusterID, "talos-1");
        EXPECT_EQ(e.Target, "10.5.0.3");
        EXPECT_EQ(e.Outcome, "ok") << e.Message;
    }
    // Four clicks give four entries, although the last click alone sent four requests.
    EXPECT_EQ(actions, (Strings{"ui.talos.version", "ui.talos.reboot", "ui.talos.config-get",
                                "ui.talos.config-apply"}));
}

}  // namespace
