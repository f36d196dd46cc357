// The checkable Watch and Auto-Refresh buttons switch through an accessibility client's
// actions as through a pointer click.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "fixtures/fake_programs.h"
#include "ui/ui_harness.h"

namespace {

// doAction runs the named accessibility action on the button, as a GUI test tool does over the
// accessibility bus, and lets a press's delayed click arrive.
void doAction(QPushButton* button, const QString& action) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(action);
    if (action == QAccessibleActionInterface::pressAction())
        QTRY_COMPARE_WITH_TIMEOUT(button->isDown(), false, 5000);
}

// A checkable button offers its toggle action, which never emits clicked: a Watch that
// listened to clicks stayed off.
TEST(WatchButtons, SwitchThroughAccessibilityActions) {
    fixtures::FakePrograms fakes;
    fakes.install("helm");
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    const struct {
        const char* button;
        const char* started;
        const char* stopped;
    } cases[] = {
        {"helm.watch", "Watching Helm releases", "Watch stopped"},
        {"gitops.watch", "Watching Argo CD applications", "Watch stopped"},
        {"events.autoRefresh", "Auto-refreshing events every 3s", "Auto-refresh stopped"},
        {"hubble.autoRefresh", "Auto-refreshing Hubble flows every 3s", "Auto-refresh stopped"},
    };
    for (const QString& action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.button) + " " + action.toStdString());
            auto* b = h.need<QPushButton>(c.button);
            ASSERT_NE(b, nullptr);
            doAction(b, action);
            EXPECT_TRUE(b->isChecked());
            EXPECT_EQ(b->text(), "⏹ Stop");
            EXPECT_EQ(h.statusText(), c.started);
            doAction(b, action);
            EXPECT_FALSE(b->isChecked());
            EXPECT_EQ(h.statusText(), c.stopped);
        }
    }
}

}  // namespace
