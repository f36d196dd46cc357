// Tests of the Audit view on a real App with a prepared audit.log.
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "ui/ui_harness.h"

namespace {

// Drives the Audit view of an App built by the harness and checks what the user would see. Most
// tests first write audit.log with prepared, since the view loads the log while h.build() runs,
// then fill fields and click buttons found by object name. Each click is followed at once by
// checks of the output box, the status text, the questions asked or the files on disk. The entries
// follow fixed patterns in their index, so every expected count or row can be worked out from that
// index alone.
std::string entryLine(int i, const std::string& action, const std::string& outcome) {
    // Entry i is stamped i minutes after 10:00, so entry 100 reads 11:40 with cluster c1 (100 %
    // 3). Doubled braces are fmt's escape for the literal braces of the JSON object.
    return fmt::format(
               R"({{"timestamp":"2024-05-01T{:02}:{:02}:00Z","action":"{}","clusterId":"c{}","target":"t<{}>","outcome":"{}","message":""}})",
               10 + i / 60, i % 60, action, i % 3, i, outcome) +
           "\n";
}

// prepared writes n entries, with one undecodable line in the middle.
void prepared(const uitest::Harness& h, int n) {
    std::string log;
    for (int i = 0; i < n; ++i) {
        // Even entries are reboots and odd ones deletes; multiples of 5 are errors. Entry 595 is
        // therefore a failed delete, and entry 590 a failed reboot.
        log += entryLine(i, i % 2 ? "ui.kube.delete" : "ui.talos.reboot", i % 5 ? "ok" : "error");
        // The extra line follows entry n / 2, so the file has n + 1 lines: 21 for n = 20.
        if (i == n / 2) log += "{not json\n";
    }
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
    // calling test is marked failed but runs on.
    ASSERT_TRUE(base::writeFileAtomic(h.configDir() + "/audit.log", log, 0600).ok());
}

QString output(uitest::Harness& h) {
    return h.find<QPlainTextEdit>("audit.output")->toPlainText();
}

void click(uitest::Harness& h, const char* name) {
    // The tests check results right after this call, so they depend on the view finishing its work
    // before click() returns.
    h.find<QPushButton>(name)->click();
}

void setField(uitest::Harness& h, const char* name, const char* text) {
    h.find<QLineEdit>(name)->setText(text);
}

TEST(AuditView, LoadsTheNewest500AtStartAndFilters) {
    uitest::Harness h;
    // The newest 500 of 600 entries are 100 to 599. The undecodable line after entry 300 lies
    // inside that range and must not use up one of the 500 places.
    prepared(h, 600);
    ASSERT_TRUE(h.build());
    const QStringList lines = output(h).split('\n');
    // The count also shows that the text has no trailing newline, which split would turn into a
    // 501st, empty element.
    ASSERT_EQ(lines.size(), 500);
    EXPECT_EQ(lines.front().toStdString(),
              "2024-05-01T11:40:00Z | error | ui.talos.reboot | c1 | t<100>");
    EXPECT_TRUE(lines.back().endsWith("t<599>"));

    // The spaces and capitals must not matter for the outcome, and the target matches by
    // substring. "t<59" fits entries 59 and 590 to 599, of which only 590 and 595 are multiples of
    // 5, so just these two errors are listed.
    setField(h, "audit.outcomeFilter", " ERROR ");
    setField(h, "audit.targetFilter", "t<59");
    click(h, "audit.refresh");
    EXPECT_EQ(output(h).toStdString(),
              "2024-05-01T19:50:00Z | error | ui.talos.reboot | c2 | t<590>\n"
              "2024-05-01T19:55:00Z | error | ui.kube.delete | c1 | t<595>");
}

TEST(AuditView, ListsTheNewestEntriesOfALargeLog) {
    // Read from its end, a log of many reads lists its newest 500, oldest first, filtered too.
    uitest::Harness h;
    prepared(h, 60000);
    ASSERT_TRUE(h.build());
    QStringList lines = output(h).split('\n');
    ASSERT_EQ(lines.size(), 500);
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(lines[i].endsWith(QString("t<%1>").arg(59500 + i))) << lines[i].toStdString();

    // None of the newest 500 entries has a target starting with t<1, so the limit has to count
    // matches, not lines read. The search must go back past the undecodable line after entry 30000
    // to reach them.
    setField(h, "audit.actionFilter", "kube");
    setField(h, "audit.targetFilter", "t<1");
    click(h, "audit.refresh");
    lines = output(h).split('\n');
    ASSERT_EQ(lines.size(), 500);
    // The odd targets from t<1...> below 60000, the newest 500 of them: t<19001> to t<19999>.
    EXPECT_TRUE(lines.front().endsWith("t<19001>")) << lines.front().toStdString();
    EXPECT_TRUE(lines.back().endsWith("t<19999>")) << lines.back().toStdString();
}

TEST(AuditView, SummaryAndTrend) {
    uitest::Harness h;
    // Of entries 0 to 9, 0 and 5 are errors. Cluster c0 has 0, 3, 6 and 9, the other two have
    // three each. The undecodable line is not part of the total, and the window shows the limit of
    // 500, not the number found.
    prepared(h, 10);
    ASSERT_TRUE(h.build());
    click(h, "audit.summary");
    EXPECT_EQ(output(h).toStdString(),
              "total=10 window=500\nby_outcome=map[error:2 ok:8]\n"
              "top_actions=ui.kube.delete=5, ui.talos.reboot=5\ntop_clusters=c0=4, c1=3, c2=3");
    EXPECT_EQ(h.statusText(), "Audit summary loaded");

    // All ten entries lie between 10:00 and 10:09, so they fall into a single hour.
    setField(h, "audit.trendBucket", "hour");
    click(h, "audit.trend");
    EXPECT_EQ(output(h).toStdString(), "bucket=hour total=10 window=500\n2024-05-01 10:00 => 10");
    // A bucket name that is not known falls back to day, and the output names the bucket really
    // used.
    setField(h, "audit.trendBucket", "week");
    click(h, "audit.trend");
    EXPECT_EQ(output(h).toStdString(), "bucket=day total=10 window=500\n2024-05-01 => 10");
    EXPECT_EQ(h.statusText(), "Audit trend loaded");
}

TEST(AuditView, PruneCountsAndConfirmation) {
    // Every case starts with 21 lines: 20 entries and the undecodable one. Leading digits are
    // enough, so "12abc" keeps 12 and removes 9. A negative number, no number, or one beyond 64
    // bits is refused before any question, while 5000000000, beyond 32 bits, is valid and removes
    // nothing.
    const struct {
        const char* retain;
        bool asked;
        bool yes;
        const char* status;
        size_t linesLeft;
    } cases[] = {
        {"-1", false, false, "Invalid retain count", 21},
        {"abc", false, false, "Invalid retain count", 21},
        {"99999999999999999999", false, false, "Invalid retain count", 21},
        {"5", true, false, "Audit prune cancelled", 21},
        // The line that is no entry goes with the pruned ones, and is counted with them.
        {"12abc", true, true, "Audit pruned, removed 9 entries", 12},
        {"+5", true, true, "Audit pruned, removed 16 entries", 5},
        {"5000000000", true, true, "Audit pruned, removed 0 entries", 21},
        {"0", true, true, "Audit pruned, removed 21 entries", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retain);
        // A new harness for each case gives it a full log and an empty list of questions.
        uitest::Harness h;
        prepared(h, 20);
        ASSERT_TRUE(h.build());
        setField(h, "audit.retain", c.retain);
        // The answer is queued even where no question is expected; the count of questions below
        // tells the two situations apart.
        h.confirmAnswers.push_back(c.yes);
        click(h, "audit.prune");
        EXPECT_EQ(h.questions.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(h.statusText(), c.status);
        // Retaining 0 leaves no line at all, so the prune does not record itself in the log it has
        // just cut.
        EXPECT_EQ(h.auditLines().size(), c.linesLeft);
    }
}

TEST(AuditView, ClearAndExport) {
    uitest::Harness h;
    prepared(h, 4);
    ASSERT_TRUE(h.build());
    // No answer is queued here, and the harness then declines the question. All 5 lines, the
    // undecodable one included, must still be there.
    click(h, "audit.clear");
    EXPECT_EQ(h.questions.back(), "Clear local operation audit log?");
    EXPECT_EQ(h.statusText(), "Audit clear cancelled");
    EXPECT_EQ(h.auditLines().size(), 5u);

    setField(h, "audit.exportPath", "  ");
    click(h, "audit.export");
    EXPECT_EQ(h.statusText(), "Set audit export path");
    // The leading ~ stands for the harness's home directory, where the file is read back below.
    setField(h, "audit.exportPath", "~/out.jsonl");
    click(h, "audit.export");
    EXPECT_EQ(h.statusText(), "Audit exported");
    EXPECT_EQ(base::readFile(h.home() + "/out.jsonl").value().size() > 0, true);

    // The application's own files are never an export target.
    const std::string store = h.configDir() + "/audit-presets.json";
    // The file gets known content first, so that the check after the refused export can show it
    // was not overwritten.
    ASSERT_TRUE(base::writeFileAtomic(store, "{}", 0600).ok());
    setField(h, "audit.exportPath", store.c_str());
    click(h, "audit.export");
    EXPECT_EQ(h.statusText(),
              "Audit export failed: export path is one of the application's own files: " + store);
    EXPECT_EQ(base::readFile(store).value(), "{}");

    h.confirmAnswers.push_back(true);
    click(h, "audit.clear");
    EXPECT_EQ(h.statusText(), "Audit log cleared");
    EXPECT_TRUE(h.auditLines().empty());
    EXPECT_EQ(output(h), "");
}

TEST(AuditView, PresetsRoundTrip) {
    uitest::Harness h;
    prepared(h, 4);
    ASSERT_TRUE(h.build());
    auto* list = h.find<QListWidget>("audit.presets");
    click(h, "audit.savePreset");
    EXPECT_EQ(h.statusText(), "Set preset name");

    // The name is stored without its surrounding spaces, as the list item shows.
    setField(h, "audit.presetName", " mine ");
    setField(h, "audit.actionFilter", "ui.kube");
    setField(h, "audit.outcomeFilter", "error");
    click(h, "audit.savePreset");
    EXPECT_EQ(h.statusText(), "Audit preset saved");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "mine");

    // Emptying the filters first makes sure that the values seen after loading come from the
    // preset.
    setField(h, "audit.actionFilter", "");
    setField(h, "audit.outcomeFilter", "");
    // Saving a preset does not select it, so loading is refused until a row is chosen.
    click(h, "audit.loadPreset");
    EXPECT_EQ(h.statusText(), "Select preset to load");
    list->setCurrentRow(0);
    click(h, "audit.loadPreset");
    EXPECT_EQ(h.statusText(), "Audit preset loaded");
    EXPECT_EQ(h.find<QLineEdit>("audit.actionFilter")->text(), "ui.kube");
    // Entries 1 and 3 are kube deletes with outcome ok, so none matches "error".
    EXPECT_EQ(output(h), "");

    const std::string presets = h.configDir() + "/audit-presets.json";
    const std::string before = base::readFile(presets).value();
    click(h, "audit.deletePreset");
    EXPECT_EQ(h.questions.back(), "Delete audit preset mine?");
    EXPECT_EQ(h.statusText(), "Preset delete cancelled");
    EXPECT_EQ(base::readFile(presets).value(), before);

    // The row is still current after the cancelled delete, so the second click needs no new
    // selection.
    h.confirmAnswers.push_back(true);
    click(h, "audit.deletePreset");
    EXPECT_EQ(h.statusText(), "Audit preset deleted");
    EXPECT_EQ(list->count(), 0);
}

TEST(AuditView, GoToView) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    auto& ui = h.ui();
    // The whole action decides the target, not just its prefix: ui.kube.list leads to the
    // workloads page, but ui.kube.pod-logs to sub-view 2 of Operations.
    const struct {
        const char* filter;
        int page;
        int sub;  // -1: no Operations sub-view
    } cases[] = {
        {"ui.cluster.node-yaml", ui.clusterIdx, -1},
        {"ui.kube.list", ui.workloadsIdx, -1},
        {"ui.talos.nodes", ui.opsIdx, 1},
        {"ui.kube.pod-logs", ui.opsIdx, 2},
        {"ui.manifest.apply", ui.opsIdx, 3},
        {"ui.plugin.run", ui.pluginsIdx, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // Each case starts from the Audit page, so a page left over from the case before cannot
        // pass for a successful jump.
        ui.stack->setCurrentIndex(ui.auditIdx);
        setField(h, "audit.actionFilter", c.filter);
        click(h, "audit.goto");
        EXPECT_EQ(ui.stack->currentIndex(), c.page);
        if (c.sub >= 0) {
            EXPECT_EQ(ui.opsSubStack->currentIndex(), c.sub);
        }
        EXPECT_EQ(h.statusText(), "Navigated to relevant view");
    }
    ui.stack->setCurrentIndex(ui.auditIdx);
    // An action with no matching view must leave the user on the Audit page.
    setField(h, "audit.actionFilter", "ui.helm.install");
    click(h, "audit.goto");
    EXPECT_EQ(ui.stack->currentIndex(), ui.auditIdx);
    EXPECT_EQ(h.statusText(), "Cannot determine target view from action filter");
}

}  // namespace
