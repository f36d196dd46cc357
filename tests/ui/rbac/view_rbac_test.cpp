// Tests of the RBAC view: load, order, filter, details of the shown row, redraw, export, and a
// load from the test API server.
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "ui/record_view_checks.h"
#include "ui/ui_harness.h"

namespace {

using uitest::AuditRow;

// Runs the RBAC page in a full shell, with ListRBACBindings answered from the fixture's bindings
// vector. A click on load fetches, sorts and lists the bindings; filter and refresh then work on
// the loaded records without another request. The hook copies the vector at each call, so a change
// made before a load is seen and one made after it is not. The last test loads from the test API
// server instead.
kube::RBACBinding binding(std::string kind, std::string name, std::string role,
                          std::string ns = "") {
    return {kind, name, "", ns.empty() ? "ClusterRole" : "Role", role, ns, {}};
}

class RBACView : public uitest::RecordViewTest<QLineEdit> {
  protected:
    void SetUp() override {
        h.kube->onListRBACBindings = [this](const base::Context&, const std::string&) {
            return base::Result<std::vector<kube::RBACBinding>>(bindings);
        };
        // The hook above has to be in place first, because open builds the shell.
        open(&ui::uiState::rbacIdx, "rbac", "rbac.load", "rbac.filter");
    }

    // The order is deliberately unsorted: after sorting by kind and name, the list shows stored
    // bindings 2, 1, 0 and 3.
    std::vector<kube::RBACBinding> bindings = {
        binding("User", "alice", "cluster-admin"), binding("ServiceAccount", "ci", "edit", "build"),
        binding("Group", "ops", "view"), binding("User", "bob", "view", "team-a")};
};

TEST_F(RBACView, LoadSortsByKindThenNameAndIsAudited) {
    EXPECT_EQ(list->count(), 0) << "nothing is loaded at build";
    load->click();
    EXPECT_EQ(
        uitest::rowsOf(list),
        (std::vector<std::string>{
            "ops                  | Group           |                      | ClusterRole/view",
            "ci                   | ServiceAccount  | build                | Role/edit",
            "alice                | User            |                      | "
            "ClusterRole/cluster-admin",
            "bob                  | User            | team-a               | Role/view"}));
    EXPECT_EQ(h.statusText(), "Showing 4 bindings");
    EXPECT_EQ(uitest::auditOutcomes(h), (std::vector<AuditRow>{{"ui.rbac.load", "c1", "ok"}}));
}

TEST_F(RBACView, RowShowsDetailsOfItsRecordUnderAFilter) {
    // The rules are set before the click because the load takes its copy of the bindings then.
    bindings[3].Rules = {{{"get", "list"}, {}, {""}}};
    load->click();
    filter->setText("  VIEW ");  // shows ops and bob: row 1 is stored binding 3
    EXPECT_EQ(h.statusText(), "Showing 2 bindings");
    ASSERT_EQ(list->count(), 2);
    // Row 1 of the filtered list is bob, though he is row 3 of the unfiltered one, so the details
    // must follow the visible row.
    list->setCurrentRow(1);
    EXPECT_EQ(details->toPlainText().toStdString(),
              "Subject: User bob\nRole: Role view\nBinding Namespace: team-a\nRules (1):\n"
              "  verbs: [get list], resources: [], apiGroups: []\n");
    // A new filter redraws (no current row) and keeps the details shown.
    filter->setText("alice");
    EXPECT_EQ(h.statusText(), "Showing 1 bindings");
    EXPECT_EQ(list->count(), 1);
    EXPECT_TRUE(details->toPlainText().startsWith("Subject: User bob"));
    // The details change only now, when a row of the new list is selected.
    list->setCurrentRow(0);
    EXPECT_TRUE(details->toPlainText().startsWith("Subject: User alice\nRole: ClusterRole"));
}

TEST_F(RBACView, RefreshRedrawsWithoutACall) {
    load->click();
    // Only bob's namespace, team-a, contains this text, so one row is left before the refresh.
    filter->setText("team");
    h.ui().setStatus("something else");
    bindings.clear();  // a new call would empty the list
    h.action("🔄 Refresh")->trigger();
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(h.statusText(), "Showing 1 bindings");
    // The only recorded call is the one made by the load click.
    EXPECT_EQ(h.kube->callsOf("ListRBACBindings").size(), 1u);
    EXPECT_EQ(uitest::auditOutcomes(h).size(), 1u);
}

TEST_F(RBACView, FailedLoadKeepsTheListAndIsAudited) {
    load->click();
    // Clearing the active cluster makes the next load fail. The four rows must survive, and the
    // second audit entry carries an empty cluster name.
    h.setActiveCluster("");
    load->click();
    EXPECT_EQ(h.statusText(), "RBAC load failed: no active cluster selected");
    EXPECT_EQ(list->count(), 4);
    EXPECT_EQ(uitest::auditOutcomes(h),
              (std::vector<AuditRow>{{"ui.rbac.load", "c1", "ok"}, {"ui.rbac.load", "", "error"}}));
}

TEST_F(RBACView, ExportPutsTheShownRowsOnTheClipboard) {
    load->click();
    // The role "view" belongs to ops and bob, so two of the four rows are exported.
    filter->setText("view");
    h.find<QPushButton>("rbac.export")->click();
    EXPECT_EQ(h.statusText(), "RBAC exported to clipboard");
    auto [resource, shown] = uitest::clipboardRows();
    // The exported JSON names its resource "rbac-bindings", while the widgets and the audit action
    // use "rbac".
    EXPECT_EQ(resource, "rbac-bindings");
    EXPECT_EQ(shown, uitest::rowsOf(list));
    EXPECT_EQ(shown.size(), 2u);
}

TEST(RBACViewRealServer, LoadsTheServersBindings) {
    uitest::Harness h(uitest::Harness::Options{true});
    // The test adds no objects of its own; both expected bindings come with the started server.
    h.startKubeServer("test");
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    h.find<QPushButton>("rbac.load")->click();
    auto* list = h.find<QListWidget>("rbac.items");
    EXPECT_EQ(
        uitest::rowsOf(list),
        (std::vector<std::string>{
            "system:masters       | Group           |                      | "
            "ClusterRole/cluster-admin",
            "default              | ServiceAccount  | default              | Role/pod-reader"}));
    // Row 1 is the service account, since Group sorts before ServiceAccount. Its subject has a
    // namespace, so the details include the line that bindings made by the helper lack.
    list->setCurrentRow(1);
    EXPECT_EQ(h.find<QPlainTextEdit>("rbac.details")->toPlainText().toStdString(),
              "Subject: ServiceAccount default\nSubject Namespace: default\nRole: Role "
              "pod-reader\nBinding Namespace: default\nRules (1):\n  verbs: [get list], "
              "resources: [pods pods/log], apiGroups: []\n");
    // The audit entry carries the name given to startKubeServer and setActiveCluster.
    EXPECT_EQ(uitest::auditOutcomes(h), (std::vector<AuditRow>{{"ui.rbac.load", "test", "ok"}}));
}

}  // namespace
