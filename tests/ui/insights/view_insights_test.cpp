// Tests of the Insights view: both analyses with their order, marks, severity filters, details
// of the shown row, redraw, export and failures.
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "ui/record_view_checks.h"
#include "ui/ui_harness.h"

namespace {

using uitest::AuditRow;

// The harness, the list, the details and the two control pointers come from the base fixture, with
// the combo box as its filter type. This class adds the answers for both analyses; the widgets of
// the scheduling tab are looked up by the test that needs them.
class InsightsView : public uitest::RecordViewTest<QComboBox> {
  protected:
    void SetUp() override {
        // Both handlers read the vectors at call time. A test can therefore change findings after
        // an analysis, and the change reaches the view only if it calls the cluster again.
        h.kube->onResourceInsights = [this](const base::Context&, const std::string&) {
            return base::Result<std::vector<kube::ResourceInsight>>(findings);
        };
        h.kube->onSchedulingIssues = [this](const base::Context&, const std::string&) {
            return base::Result<std::vector<kube::SchedulingIssue>>(issues);
        };
        open(&ui::uiState::insightsIdx, "insights", "insights.analyze", "insights.severity");
    }

    // Deliberately not in display order, so rows shown as delivered would fail the sort test.
    // "notice" is a severity the view does not know.
    std::vector<kube::ResourceInsight> findings = {
        {"warning", "Pod", "b-web", "shop", "no requests"},
        {"info", "Pod", "a-info", "shop", "fyi"},
        {"warning", "Pod", "a-api", "shop", "no limits"},
        {"notice", "PVC", "m-data", "db", "odd"},
        {"critical", "Pod", "z-db", "db", "crash loop"},
    };
    std::vector<kube::SchedulingIssue> issues = {
        {"web", "shop", "taint", "untolerated taint", "add a toleration"},
        {"big", "shop", "resources", "insufficient cpu", "lower the request"},
        {"api", "shop", "scheduling", "no node matches", "relax the affinity"},
    };
    // The analyze button and the severity box are the fixture's load button and filter.
    QPushButton*& analyze = load;
    // These are references because they are bound when the fixture is constructed, before SetUp
    // runs. Plain pointer copies would keep the values from that moment.
    QComboBox*& severity = filter;
};

// "notice" ranks with critical, so m-data precedes z-db by name. The two warnings follow, a-api
// before b-web, and a-info comes last although its name sorts early.
TEST_F(InsightsView, AnalysisSortsMarksAndIsAudited) {
    analyze->click();
    EXPECT_EQ(uitest::rowsOf(list), (std::vector<std::string>{
                                        "ℹ️ [NOTICE] db/m-data: odd",
                                        "🔴 [CRITICAL] db/z-db: crash loop",
                                        "⚠️ [WARNING] shop/a-api: no limits",
                                        "⚠️ [WARNING] shop/b-web: no requests",
                                        "ℹ️ [INFO] shop/a-info: fyi",
                                    }));
    EXPECT_EQ(h.statusText(), "Showing 5 insights");
    EXPECT_EQ(uitest::auditOutcomes(h),
              (std::vector<AuditRow>{{"ui.insights.analyze", "c1", "ok"}}));
}

TEST_F(InsightsView, SeverityFilterAndDetailsOfTheShownRow) {
    const struct {
        const char* filter;
        size_t rows;
    } cases[] = {{"Critical", 1}, {"Warning", 2}, {"Info", 1}, {"All", 5}};
    analyze->click();
    // The filter works on the findings already loaded and writes the status anew on each change.
    // The three severities add up to 4 rows and All shows 5, because the "notice" finding belongs
    // to none of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        severity->setCurrentText(c.filter);
        EXPECT_EQ(static_cast<size_t>(list->count()), c.rows);
        EXPECT_EQ(h.statusText(), "Showing " + std::to_string(c.rows) + " insights");
    }
    severity->setCurrentText("Warning");
    // Row 1 must be resolved among the shown rows: under Warning it is b-web, while index 1 of the
    // full sorted list would be z-db.
    list->setCurrentRow(1);
    EXPECT_EQ(details->toPlainText().toStdString(),
              "Kind: Pod\nName: b-web\nNamespace: shop\nSeverity: warning\nMessage: no requests");
    // b-web is a warning and is no longer listed under Info, yet its details stay on screen.
    severity->setCurrentText("Info");
    EXPECT_TRUE(details->toPlainText().contains("b-web")) << "a redraw keeps the details";
}

// The second tab has its own button, list, filter, details and export. The test walks through all
// of them and then checks that the first tab did not change.
TEST_F(InsightsView, SchedulingTab) {
    h.find<QTabWidget>("insights.tabs")->setCurrentIndex(1);
    h.find<QPushButton>("insights.scheduling.analyze")->click();
    auto* slist = h.find<QListWidget>("insights.scheduling.items");
    EXPECT_EQ(uitest::rowsOf(slist),
              (std::vector<std::string>{
                  "🔴 [CRITICAL] shop/big — resources: insufficient cpu",
                  "⚠️ [WARNING] shop/api — scheduling: no node matches",
                  "⚠️ [WARNING] shop/web — taint: untolerated taint",
              }));
    EXPECT_EQ(h.statusText(), "Showing 3 scheduling insights");
    h.find<QComboBox>("insights.scheduling.severity")->setCurrentText("Warning");
    EXPECT_EQ(h.statusText(), "Showing 2 scheduling insights");
    // With the critical row filtered out, the list holds api and web, so row 1 is web.
    slist->setCurrentRow(1);
    EXPECT_EQ(h.find<QPlainTextEdit>("insights.scheduling.details")->toPlainText().toStdString(),
              "Pod: web\nNamespace: shop\nType: taint\nMessage: untolerated taint\nSuggested Fix: "
              "add a toleration");
    h.find<QPushButton>("insights.scheduling.export")->click();
    EXPECT_EQ(h.statusText(), "Scheduling insights exported to clipboard");
    auto [resource, shown] = uitest::clipboardRows();
    EXPECT_EQ(resource, "scheduling-insights");
    // The export holds the rows as shown, here the two warnings and not all three issues.
    EXPECT_EQ(shown, uitest::rowsOf(slist));
    EXPECT_EQ(list->count(), 0) << "the resource tab is untouched";
    // One entry for the whole test: the analysis is audited, the filter change and the export are
    // not.
    EXPECT_EQ(uitest::auditOutcomes(h),
              (std::vector<AuditRow>{{"ui.insights.scheduling", "c1", "ok"}}));
}

TEST_F(InsightsView, RefreshRedrawsTheResourceTabWithoutACall) {
    analyze->click();
    severity->setCurrentText("Warning");
    // Emptying the source makes the two cases differ: a new analysis would show 0 rows, a redraw
    // of the stored findings still shows the 2 warnings.
    findings.clear();
    // The scheduling tab is in front during the refresh, and still the resource list is the one
    // redrawn.
    h.find<QTabWidget>("insights.tabs")->setCurrentIndex(1);
    // The status already reads "Showing 2 insights" from the filter change. Overwriting it makes
    // sure that the text checked below comes from the refresh.
    h.ui().setStatus("something else");
    h.action("🔄 Refresh")->trigger();
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(h.statusText(), "Showing 2 insights");
    EXPECT_EQ(h.kube->callsOf("ResourceInsights").size(), 1u);
    EXPECT_TRUE(h.kube->callsOf("SchedulingIssues").empty());
    EXPECT_EQ(uitest::auditOutcomes(h).size(), 1u);
}

// A failed analysis leaves the earlier rows in place, unlike a failed load in the Hubble view.
// Each attempt is still audited, with an empty cluster name and the outcome "error".
TEST_F(InsightsView, FailedAnalysesKeepTheListsAndAreAudited) {
    analyze->click();
    h.setActiveCluster("");
    analyze->click();
    EXPECT_EQ(h.statusText(), "Insights analysis failed: no active cluster selected");
    EXPECT_EQ(list->count(), 5);
    h.find<QPushButton>("insights.scheduling.analyze")->click();
    EXPECT_EQ(h.statusText(), "Scheduling analysis failed: no active cluster selected");
    EXPECT_EQ(uitest::auditOutcomes(h),
              (std::vector<AuditRow>{{"ui.insights.analyze", "c1", "ok"},
                                     {"ui.insights.analyze", "", "error"},
                                     {"ui.insights.scheduling", "", "error"}}));
}

TEST_F(InsightsView, ExportAndAnEmptyAnalysis) {
    analyze->click();
    severity->setCurrentText("Critical");
    // The filter also limits this export: one row of the five loaded findings goes to the
    // clipboard.
    h.find<QPushButton>("insights.export")->click();
    EXPECT_EQ(h.statusText(), "Insights exported to clipboard");
    auto [resource, shown] = uitest::clipboardRows();
    EXPECT_EQ(resource, "insights");
    EXPECT_EQ(shown, (std::vector<std::string>{"🔴 [CRITICAL] db/z-db: crash loop"}));

    // An analysis that succeeds with no findings replaces the old rows, whereas a failed one keeps
    // them.
    findings.clear();
    analyze->click();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(h.statusText(), "Showing 0 insights");
}

}  // namespace
