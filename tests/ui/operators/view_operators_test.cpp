// Tests of the Operators view: load in the returned order, scope marks, filter, details of the
// shown row, redraw, export, and a load from the test API server.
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

// Runs the Operators page in a full shell, with ListCRDs answered from the fixture's crds vector.
// The hook is set before open builds the shell, and it copies crds at each call, so a test can
// change the vector after a load to tell a redraw from a new request. Clicking load fills the
// list, the filter narrows it, and selecting a row fills the details box. The last test uses its
// own Harness and loads from the test API server instead of the hook.
class OperatorsView : public uitest::RecordViewTest<QLineEdit> {
  protected:
    void SetUp() override {
        h.kube->onListCRDs = [this](const base::Context&, const std::string&) {
            return base::Result<std::vector<kube::CRDInfo>>(crds);
        };
        // If an assertion in open fails, GoogleTest skips the test body, so the tests can use the
        // widget pointers without checking them.
        open(&ui::uiState::operatorsIdx, "operators", "operators.load", "operators.filter");
    }

    // Not in name order: the view keeps the order App returns.
    std::vector<kube::CRDInfo> crds = {
        {"widgets.example.com", "example.com", {}, "", 0},
        {"certificates.cert-manager.io", "cert-manager.io", {"v1alpha1", "v1"}, "Namespaced", 4},
        {"clusterissuers.cert-manager.io", "cert-manager.io", {"v1"}, "Cluster", 1},
    };
};

TEST_F(OperatorsView, LoadKeepsTheOrderAndIsAudited) {
    load->click();
    EXPECT_EQ(uitest::rowsOf(list),
              (std::vector<std::string>{
                  "widgets.example.com                      📁 |  | instances: 0",
                  "certificates.cert-manager.io             📁 | v1alpha1, v1 | instances: 4",
                  "clusterissuers.cert-manager.io           🌍 | v1 | instances: 1"}));
    EXPECT_EQ(h.statusText(), "Showing 3 CRDs");
    // The cluster name c1 comes from open, which makes it active before the page is shown.
    EXPECT_EQ(uitest::auditOutcomes(h), (std::vector<AuditRow>{{"ui.operators.load", "c1", "ok"}}));
}

TEST_F(OperatorsView, RowShowsDetailsOfItsRecordUnderAFilter) {
    load->click();
    filter->setText("CERT-MANAGER.IO");
    EXPECT_EQ(h.statusText(), "Showing 2 CRDs");
    // With widgets.example.com filtered out, visible row 0 is record 1 of crds, so the selection
    // has to be mapped through the filter and not used as a record index.
    list->setCurrentRow(0);
    EXPECT_EQ(details->toPlainText().toStdString(),
              "Name: certificates.cert-manager.io\nGroup: cert-manager.io\nVersions: v1alpha1, "
              "v1\nScope: Namespaced\nInstances: 4");
    filter->setText("v1alpha1");  // versions are not searched
    // Emptying the list leaves no current row, yet the details box keeps the record chosen before.
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(h.statusText(), "Showing 0 CRDs");
    EXPECT_TRUE(details->toPlainText().startsWith("Name: certificates.cert-manager.io"));
}

TEST_F(OperatorsView, RefreshRedrawsWithoutACall) {
    load->click();
    filter->setText("widgets");
    // A second request would now return nothing, so the one remaining row must come from the
    // records already loaded.
    crds.clear();
    h.ui().setStatus("something else");
    h.action("🔄 Refresh")->trigger();
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(h.statusText(), "Showing 1 CRDs");
    // The single call and the single audit entry both belong to the first load; a redraw adds
    // neither.
    EXPECT_EQ(h.kube->callsOf("ListCRDs").size(), 1u);
    EXPECT_EQ(uitest::auditOutcomes(h).size(), 1u);
}

TEST_F(OperatorsView, FailedLoadKeepsTheListAndIsAudited) {
    load->click();
    // Without an active cluster the second load fails: the three rows stay, and the failure is
    // audited with an empty cluster name.
    h.setActiveCluster("");
    load->click();
    EXPECT_EQ(h.statusText(), "CRD load failed: no active cluster selected");
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(uitest::auditOutcomes(h),
              (std::vector<AuditRow>{{"ui.operators.load", "c1", "ok"},
                                     {"ui.operators.load", "", "error"}}));
}

TEST_F(OperatorsView, ExportPutsTheShownRowsOnTheClipboard) {
    load->click();
    // Only clusterissuers.cert-manager.io contains this text, so the export must hold one row and
    // not the three loaded.
    filter->setText("issuers");
    h.find<QPushButton>("operators.export")->click();
    EXPECT_EQ(h.statusText(), "CRDs exported to clipboard");
    auto [resource, shown] = uitest::clipboardRows();
    EXPECT_EQ(resource, "crds");
    EXPECT_EQ(shown, uitest::rowsOf(list));
    EXPECT_EQ(shown.size(), 1u);
}

TEST(OperatorsViewRealServer, LoadsTheServersDefinitions) {
    uitest::Harness h(uitest::Harness::Options{true});
    fixtures::KubeApiServer& server = h.startKubeServer("test");
    // The versions are listed with v1alpha1 first, and the expected row keeps that order.
    server.addObject(boost::json::parse(R"({
        "apiVersion": "apiextensions.k8s.io/v1", "kind": "CustomResourceDefinition",
        "metadata": {"name": "widgets.example.com"},
        "spec": {"group": "example.com", "scope": "Cluster",
                 "names": {"plural": "widgets", "kind": "Widget", "singular": "widget"},
                 "versions": [{"name": "v1alpha1", "served": true, "storage": true},
                              {"name": "v1", "served": true, "storage": false}]}})")
                         .as_object());
    // This object matches the definition's group, first version and kind, and accounts for the
    // expected instance count of 1.
    server.addObject(boost::json::parse(R"({"apiVersion": "example.com/v1alpha1",
        "kind": "Widget", "metadata": {"name": "w1"}})")
                         .as_object());
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    h.find<QPushButton>("operators.load")->click();
    auto* list = h.find<QListWidget>("operators.items");
    auto rows = uitest::rowsOf(list);
    int row = -1;
    // The row is found by name, so other definitions on the server would not disturb the test. The
    // blank at the end of the prefix stops a longer name from matching, and row stays -1 when
    // nothing does.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].rfind("widgets.example.com ", 0) == 0) row = static_cast<int>(i);
    // The status text is printed on failure because a failed load reports its reason there.
    ASSERT_GE(row, 0) << h.statusText();
    EXPECT_EQ(rows[row],
              "widgets.example.com                      🌍 | v1alpha1, v1 | instances: 1");
    list->setCurrentRow(row);
    EXPECT_EQ(h.find<QPlainTextEdit>("operators.details")->toPlainText().toStdString(),
              "Name: widgets.example.com\nGroup: example.com\nVersions: v1alpha1, v1\nScope: "
              "Cluster\nInstances: 1");
    EXPECT_EQ(uitest::auditOutcomes(h),
              (std::vector<AuditRow>{{"ui.operators.load", "test", "ok"}}));
}

}  // namespace
