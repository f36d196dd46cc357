// Tests of the Hubble view: the loader's namespace and limit, rows, details, Clear, failures and
// the auto-refresh timer.
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "ui/record_view_checks.h"
#include "ui/ui_harness.h"

namespace {

class HubbleView : public ::testing::Test {
  protected:
    void SetUp() override {
        // The handler reads flows when it is called and ignores its arguments, so the rows do not
        // depend on the namespace or limit. What the view passed is checked through callsOf
        // instead.
        h.kube->onHubbleFlows = [this](const base::Context&, const std::string&, const std::string&,
                                       std::int64_t) {
            return base::Result<std::vector<kube::HubbleFlow>>(flows);
        };
        ASSERT_TRUE(h.build());
        h.setActiveCluster("c1");
        h.ui().stack->setCurrentIndex(h.ui().hubbleIdx);
        ns = h.find<QLineEdit>("hubble.namespace");
        limit = h.find<QLineEdit>("hubble.limit");
        refresh = h.find<QPushButton>("hubble.refresh");
        list = h.find<QListWidget>("hubble.items");
        details = h.find<QPlainTextEdit>("hubble.details");
        // The test bodies use these pointers without checking them. A fatal failure in SetUp keeps
        // googletest from running the body, so a renamed widget fails here and not as a null
        // access.
        ASSERT_TRUE(ns && limit && refresh && list && details);
    }

    uitest::Harness h;
    // One dropped flow without a summary and one forwarded flow with one, so a single load covers
    // both marks and both row endings.
    std::vector<kube::HubbleFlow> flows = {
        {"t1", "shop/web", "shop/db", "DROPPED", "tcp:5432", ""},
        {"t2", "shop/web", "10.0.0.10", "FORWARDED", "udp:53", "DNS: db.shop."},
    };
    QLineEdit* ns = nullptr;
    QLineEdit* limit = nullptr;
    QPushButton* refresh = nullptr;
    QListWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;
};

// A recorded call holds the cluster, the namespace and the limit as text. The namespace is
// trimmed, so "   " is passed as an empty one, and the limit goes through the same scan as in the
// text tests: "abc" becomes 100.
TEST_F(HubbleView, LoadPassesNamespaceAndScannedLimit) {
    EXPECT_TRUE(h.kube->callsOf("HubbleFlows").empty()) << "nothing is loaded at build";
    const struct {
        const char* ns;
        const char* limit;
        std::vector<std::string> call;
    } cases[] = {
        {"  shop ", "", {"c1", "shop", "100"}}, {"   ", "abc", {"c1", "", "100"}},
        {"", "  25", {"c1", "", "25"}},         {"", "25 flows", {"c1", "", "25"}},
        {"", "-5", {"c1", "", "-5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ns) + "|" + c.limit);
        ns->setText(c.ns);
        limit->setText(c.limit);
        refresh->click();
        // Calls add up over the loop because all cases share one harness, so only the last entry
        // belongs to the current case.
        EXPECT_EQ(h.kube->callsOf("HubbleFlows").back(), c.call);
    }
    // Five loads have run by now and the list still has two rows, so a load replaces the rows and
    // does not append to them.
    EXPECT_EQ(uitest::rowsOf(list),
              (std::vector<std::string>{"❌ shop/web → shop/db | tcp:5432 | DROPPED | ",
                                        "✅ shop/web → 10.0.0.10 | udp:53 | FORWARDED | DNS: "
                                        "db.shop."}));
    EXPECT_EQ(h.statusText(), "Loaded 2 Hubble flows");
    list->setCurrentRow(1);
    EXPECT_EQ(details->toPlainText().toStdString(), uitest::rowsOf(list)[1]);
    EXPECT_TRUE(h.auditLines().empty()) << "the Hubble load is not recorded";
}

TEST_F(HubbleView, FailureAndClearEmptyTheList) {
    refresh->click();
    // Selecting a row fills the details; without this step the check that Clear empties them would
    // prove nothing.
    list->setCurrentRow(0);
    h.find<QPushButton>("hubble.clear")->click();
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(details->toPlainText().isEmpty());
    EXPECT_EQ(h.statusText(), "Flows cleared");

    refresh->click();
    list->setCurrentRow(0);
    // With no active cluster the loader fails. A failure empties the list and the details here, so
    // flows of the earlier cluster do not stay on screen.
    h.setActiveCluster("");
    h.action("🔄 Refresh")->trigger();  // the toolbar runs the loader
    EXPECT_EQ(h.statusText(), "Hubble flows failed: no active cluster selected");
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(details->toPlainText().isEmpty());
    EXPECT_TRUE(h.auditLines().empty());
}

TEST_F(HubbleView, AutoRefreshTicksRunTheLoader) {
    auto* autoRefresh = h.find<QPushButton>("hubble.autoRefresh");
    ASSERT_TRUE(autoRefresh);
    EXPECT_EQ(autoRefresh->text(), "⏵ Auto-Refresh");
    autoRefresh->click();
    EXPECT_EQ(autoRefresh->text(), "⏹ Stop");
    EXPECT_EQ(h.statusText(), "Auto-refreshing Hubble flows every 3s");
    h.find<QPushButton>("hubble.clear")->click();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(autoRefresh->text(), "⏹ Stop") << "Clear leaves auto-refresh running";
    // The tick is fired by hand through the harness, so the test does not wait out the 3 seconds.
    ASSERT_TRUE(h.tick("hubble.refresh"));
    EXPECT_EQ(list->count(), 2);
    // One call in all: switching auto-refresh on loads nothing by itself, only the tick does.
    EXPECT_EQ(h.kube->callsOf("HubbleFlows").size(), 1u);
    autoRefresh->click();
    EXPECT_EQ(autoRefresh->text(), "⏵ Auto-Refresh");
    EXPECT_EQ(h.statusText(), "Auto-refresh stopped");
}

// A failed hubble put its whole output into the status text (4.8 MB after 20,000 flows).
TEST_F(HubbleView, FailureStatusKeepsTheLastLines) {
    std::string out;
    for (int i = 0; i < 20000; ++i) out += "flow " + std::to_string(i) + " ...\n";
    out += "Error: connection refused";
    h.kube->failWith("HubbleFlows", base::Error(out));
    refresh->click();
    const std::string status = h.statusText();
    // The status may hold the prefix, 300 bytes of output and the ellipsis, which takes 3 bytes in
    // UTF-8: 21 + 300 + 3 = 324 bytes at most.
    EXPECT_LE(status.size(), std::string("Hubble flows failed: ").size() + 300 + 3);
    EXPECT_NE(status.find("flow 19999 ...\nError: connection refused"), std::string::npos)
        << status;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The ellipsis right after the prefix shows that the cut was made at the front of the output.
    EXPECT_EQ(status.rfind("Hubble flows failed: \u2026", 0), 0u) << status;
}

}  // namespace
