// Tests of the Plugins view on the four built-in plugins.
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "ui/page_buttons.h"
#include "ui/ui_harness.h"

namespace {

// button finds a button of this view by its text (other views reuse some texts).
QPushButton* button(uitest::Harness& h, const char* text) {
    // The search is limited to the stack page at pluginsIdx, so the shell must be built before
    // this is called.
    return uitest::pageButton(h.ui().stack->widget(h.ui().pluginsIdx), QString::fromUtf8(text));
}

// The steps build on each other: a run with nothing chosen, a good run, a run with a mismatched
// action, then a refresh.
TEST(PluginsView, ListsChoosesAndRuns) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    auto* plugins = h.find<QListWidget>("plugins.list");
    auto* actions = h.find<QListWidget>("plugins.actions");
    auto* output = h.find<QPlainTextEdit>("plugins.output");
    EXPECT_EQ(uitest::listTexts(plugins),
              (QStringList{"core.cluster-summary", "core.namespace-inventory", "core.node-overview",
                           "core.pod-debug"}));
    // With no plugin or action chosen, the click only sets the status and leaves no audit entry.
    button(h, "Run Action")->click();
    EXPECT_EQ(h.statusText(), "Select plugin and action");
    EXPECT_TRUE(h.auditLines().empty());

    // Row 3 is core.pod-debug in the list checked above. Choosing it fills the plugin id and the
    // action list, but the action id stays empty until an action row is chosen.
    plugins->setCurrentRow(3);
    EXPECT_EQ(h.find<QLineEdit>("plugins.pluginId")->text(), "core.pod-debug");
    ASSERT_GT(actions->count(), 0);
    EXPECT_TRUE(h.find<QLineEdit>("plugins.actionId")->text().isEmpty());
    actions->setCurrentRow(0);
    // The id is read from the field and reused below, so the test does not depend on what the
    // first action is called.
    const QString actionID = h.find<QLineEdit>("plugins.actionId")->text();
    EXPECT_FALSE(actionID.isEmpty());
    EXPECT_FALSE(h.find<QLineEdit>("plugins.actionScope")->text().isEmpty());

    // Placeholder text shows that the run replaces the output.
    output->setPlainText("earlier");
    h.find<QPlainTextEdit>("plugins.arguments")->setPlainText("namespace=default\npod=web-1");
    button(h, "Run Action")->click();
    EXPECT_EQ(h.statusText(), "Plugin action completed");
    const QString report = output->toPlainText();
    EXPECT_NE(report, "earlier");

    // Another plugin keeps the chosen action until one of its own is chosen; running it fails
    // and the output keeps the last report.
    plugins->setCurrentRow(0);
    EXPECT_EQ(h.find<QLineEdit>("plugins.actionId")->text(), actionID);
    button(h, "Run Action")->click();
    EXPECT_EQ(output->toPlainText(), report);
    // rfind with position 0 can only match at the start, so a result of 0 means the status begins
    // with this text.
    EXPECT_EQ(h.statusText().rfind("Plugin action failed: unknown action", 0), 0u)
        << h.statusText();

    const auto lines = h.auditLines();
    // Two entries for three clicks: the run refused for lack of a choice is not among them.
    ASSERT_EQ(lines.size(), 2u);
    const std::string action = actionID.toStdString();
    // The target joins plugin id and action id with a slash. The cluster id is empty because this
    // test never sets an active cluster.
    EXPECT_NE(lines[0].find(R"("action":"ui.plugin.run","clusterId":"","target":"core.pod-debug/)" +
                            action + R"(","outcome":"ok")"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(
        lines[1].find(R"("target":"core.cluster-summary/)" + action + R"(","outcome":"error")"),
        std::string::npos)
        << lines[1];

    // Refresh drops the chosen plugin and its actions but leaves the last report in the output.
    button(h, "Refresh")->click();
    EXPECT_EQ(h.statusText(), "Loaded 4 plugins");
    EXPECT_TRUE(h.find<QLineEdit>("plugins.pluginId")->text().isEmpty());
    EXPECT_EQ(actions->count(), 0);
    EXPECT_EQ(output->toPlainText(), report);
}

// A pod the cluster does not have was reported as "Plugin action completed".
TEST(PluginsView, PodDebugSucceedsOnlyForAPodTheServerHas) {
    uitest::Harness h(uitest::Harness::Options{true});
    h.startKubeServer("test");
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    // The plugin row must be chosen before the action row, since choosing the plugin is what fills
    // the action list.
    h.find<QListWidget>("plugins.list")->setCurrentRow(3);
    h.find<QListWidget>("plugins.actions")->setCurrentRow(0);
    auto* args = h.find<QPlainTextEdit>("plugins.arguments");
    auto* output = h.find<QPlainTextEdit>("plugins.output");

    args->setPlainText("namespace=default\npod=web-1");
    button(h, "Run Action")->click();
    EXPECT_EQ(h.statusText(), "Plugin action completed");
    EXPECT_TRUE(output->toPlainText().startsWith("=== YAML ===\n"))
        << output->toPlainText().toStdString();

    // Only the pod name differs from the run that succeeded, so the failure comes from the missing
    // pod.
    args->setPlainText("namespace=default\npod=missing");
    button(h, "Run Action")->click();
    const std::string status = h.statusText();
    EXPECT_EQ(status.rfind("Plugin action failed: get pod default/missing: ", 0), 0u) << status;
    // The words after the prefix are matched loosely, so the rest of the error may vary.
    EXPECT_NE(status.find("not found"), std::string::npos) << status;
    const auto lines = h.auditLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(R"("outcome":"error")"), std::string::npos) << lines[1];
}

}  // namespace
