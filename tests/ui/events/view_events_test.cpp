// Tests of the Events view: the load, the type filter, details, Clear and the auto-refresh.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "ui/events/event_filter.h"
#include "ui/ui_harness.h"

namespace {

// The filter has to equal the line's whole first word. "Normal Pulled: Warning text inside"
// contains Warning and "WarningX Odd: x" starts with it, yet the Warning filter drops both.
TEST(EventsView, TypeFilterComparesTheTypeWord) {
    const struct {
        const char* line;
        const char* filter;
        bool keep;
    } cases[] = {
        {"Warning BackOff: restarting", "Warning", true},
        {"Normal Pulled: Warning text inside", "Warning", false},
        {"Warning Failed: Normal looking", "Normal", false},
        {"Normal Pulled: image", "Normal", true},
        {"Normal Pulled: image", "All", true},
        {"WarningX Odd: x", "Warning", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.filter);
        EXPECT_EQ(ui::events::eventTypeMatches(c.line, c.filter), c.keep);
    }
}

// The steps share one harness and build on each other, so their order matters. The fake answers
// every load with the same three lines, which leaves the row counts to the type filter: Warning
// keeps one, Normal keeps two.
TEST(EventsView, LoadFilterDetailsClearAndTimer) {
    uitest::Harness h;
    h.kube->onResourceEvents = [](const base::Context&, const std::string&, const std::string&,
                                  const std::string&,
                                  const std::string&) -> base::Result<std::vector<std::string>> {
        return std::vector<std::string>{"Normal Pulled: Warning about the image",
                                        "Warning BackOff: restarting", "Normal Started: ok"};
    };
    ASSERT_TRUE(h.build());
    auto& ui = h.ui();
    auto* list = h.find<QListWidget>("events.list");
    auto* details = h.find<QPlainTextEdit>("events.details");
    auto* type = h.find<QComboBox>("events.type");
    ASSERT_TRUE(list && details && type);
    EXPECT_TRUE(h.kube->callsOf("ResourceEvents").empty()) << "nothing loads at build";

    // This has to come before setActiveCluster: without an active cluster the load ends in an
    // error status and adds no rows.
    h.find<QPushButton>("events.refresh")->click();
    EXPECT_EQ(h.statusText(), "Events load failed: no active cluster selected");
    EXPECT_EQ(list->count(), 0);

    h.setActiveCluster("c1");
    // The spaces around the name check trimming: the recorded call below must carry plain "shop".
    h.find<QLineEdit>("events.namespace")->setText("  shop ");
    type->setCurrentText("Warning");
    ui.eventsRefresh();
    EXPECT_EQ(uitest::listTexts(list), QStringList{"Warning BackOff: restarting"});
    EXPECT_EQ(h.statusText(), "Loaded 1 events");
    EXPECT_EQ(h.kube->callsOf("ResourceEvents").back(),
              (std::vector<std::string>{"c1", "shop", "events", ""}));

    type->setCurrentText("Normal");
    ui.eventsRefresh();
    EXPECT_EQ(uitest::listTexts(list),
              (QStringList{"Normal Pulled: Warning about the image", "Normal Started: ok"}));
    // Row 1 counts the filtered rows, not the fake's answer, where index 1 is the Warning line.
    list->setCurrentRow(1);
    EXPECT_EQ(details->toPlainText(), "Normal Started: ok");

    // A tick reloads and empties the details.
    auto* autoRefresh = h.find<QPushButton>("events.autoRefresh");
    autoRefresh->click();
    EXPECT_EQ(autoRefresh->text(), "⏹ Stop");
    EXPECT_EQ(h.statusText(), "Auto-refreshing events every 3s");
    // The details still hold the row selected above, so empty text proves that the tick did its
    // work. The filter is still Normal, hence two rows again.
    ASSERT_TRUE(h.tick("events.autoRefresh"));
    EXPECT_EQ(details->toPlainText(), "");
    EXPECT_EQ(list->count(), 2);

    h.find<QPushButton>("events.clear")->click();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(h.statusText(), "Events cleared");
    // The button is still checked from the first click, so this one switches the refresh off.
    autoRefresh->click();
    EXPECT_EQ(autoRefresh->text(), "⏵ Auto-Refresh");
    EXPECT_EQ(h.statusText(), "Auto-refresh stopped");
    EXPECT_TRUE(h.auditLines().empty());

    // The toolbar's refresh runs the load while the view is shown.
    h.shortcut("Ctrl+0")->trigger();
    // The list was cleared and the status last read "Auto-refresh stopped", so the text expected
    // next can only come from a new load.
    h.action("🔄 Refresh")->trigger();
    EXPECT_EQ(h.statusText(), "Loaded 2 events");
}

TEST(EventsView, RealServer) {
    uitest::Harness h(uitest::Harness::Options{true});
    h.startKubeServer("test");
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    h.ui().eventsRefresh();
    auto* list = h.find<QListWidget>("events.list");
    EXPECT_EQ(h.statusText(), "Loaded " + std::to_string(list->count()) + " events");
    // The status check above would also pass with an empty list and "Loaded 0 events"; the fixed
    // count rules that out.
    EXPECT_EQ(list->count(), 2);
}

}  // namespace
