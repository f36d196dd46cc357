// The checkable Watch and Auto-Refresh buttons and the toolbar's Dark switch through an
// accessibility client's actions as through a pointer click.
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/fake_programs.h"
#include "ui/state/theme.h"
#include "ui/ui_harness.h"

namespace {

// doAction runs the named accessibility action on the button, as a GUI test tool does over the
// accessibility bus, and lets a press's delayed click arrive.
void doAction(QAbstractButton* button, const QString& action) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(action);
    if (action == QAccessibleActionInterface::pressAction())
        QTRY_COMPARE_WITH_TIMEOUT(button->isDown(), false, 5000);
}

// A checkable button offers its toggle action, which never emits clicked: a Watch that
// listened to clicks stayed off, and so did the toolbar's Dark, which listened to triggered.
TEST(WatchButtons, SwitchThroughAccessibilityActions) {
    fixtures::FakePrograms fakes;
    fakes.install("helm");
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    auto* toolbar = h.need<QToolBar>("shell.toolbar");
    ASSERT_NE(toolbar, nullptr);
    // state is what the window shows after a switch: the status text, or the theme.
    auto status = [&h] { return h.statusText(); };
    auto theme = [&h] {
        const bool sheet = qApp->styleSheet() == QString(ui::darkStyleSheet());
        if (sheet != h.ui().session.DarkMode) return std::string("sheet and session differ");
        return std::string(sheet ? "dark" : "light");
    };
    const struct {
        const char* name;
        QAbstractButton* button;
        const char* checkedText;
        std::function<std::string()> state;
        const char* started;
        const char* stopped;
    } cases[] = {
        {"helm.watch", h.need<QPushButton>("helm.watch"), "⏹ Stop", status,
         "Watching Helm releases", "Watch stopped"},
        {"gitops.watch", h.need<QPushButton>("gitops.watch"), "⏹ Stop", status,
         "Watching Argo CD applications", "Watch stopped"},
        {"events.autoRefresh", h.need<QPushButton>("events.autoRefresh"), "⏹ Stop", status,
         "Auto-refreshing events every 3s", "Auto-refresh stopped"},
        {"hubble.autoRefresh", h.need<QPushButton>("hubble.autoRefresh"), "⏹ Stop", status,
         "Auto-refreshing Hubble flows every 3s", "Auto-refresh stopped"},
        {"toolbar Dark",
         qobject_cast<QAbstractButton*>(toolbar->widgetForAction(h.action("🌙 Dark"))), "🌙 Dark",
         theme, "dark", "light"},
    };
    for (const QString& action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + action.toStdString());
            ASSERT_NE(c.button, nullptr);
            doAction(c.button, action);
            EXPECT_TRUE(c.button->isChecked());
            EXPECT_EQ(c.button->text(), c.checkedText);
            EXPECT_EQ(c.state(), c.started);
            doAction(c.button, action);
            EXPECT_FALSE(c.button->isChecked());
            EXPECT_EQ(c.state(), c.stopped);
        }
    }

    // The action itself checked without a trigger, as a client acting on the action does.
    QAction* dark = h.action("🌙 Dark");
    dark->setChecked(true);
    EXPECT_EQ(theme(), "dark");
    dark->toggle();
    EXPECT_EQ(theme(), "light");
}

}  // namespace
