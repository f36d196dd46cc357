// Tests that a wheel over a combo box or spin box the user has not focused scrolls the form.
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "ui/ui_harness.h"

namespace {

// wheelOver sends one notch of the wheel (down or up) to the widget under the middle of w, as
// the window hands a wheel to the widget below the pointer.
void wheelOver(QMainWindow* win, QWidget* w, bool down) {
    const QPoint inWin = w->mapTo(win, w->rect().center());
    QWidget* target = win->childAt(inWin);
    ASSERT_NE(target, nullptr);
    const QPoint local = target->mapFrom(win, inWin);
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, down ? -120 : 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    uitest::processEvents();
}

QScrollArea* scrollAreaOf(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
    return nullptr;
}

// One notch over the pod creator's Restart Policy turned "Always" into "OnFailure".
TEST(WheelGuard, WheelOverAnUnfocusedBoxScrollsThePage) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    h.win()->resize(900, 600);
    h.win()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.win()));
    h.pressKeys("Ctrl+Shift+3");
    auto* policy = h.need<QComboBox>("podcreator.restartPolicy");
    ASSERT_TRUE(policy);
    ASSERT_TRUE(policy->isVisible());
    QScrollArea* area = scrollAreaOf(policy);
    ASSERT_NE(area, nullptr);
    area->ensureWidgetVisible(policy);
    uitest::processEvents();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the form fits: nothing to scroll at 900x600";
    const int before = bar->value();
    const bool down = before < bar->maximum();

    // A wheel that passes over a box would give it focus, and with it the value.
    EXPECT_EQ(policy->focusPolicy(), Qt::StrongFocus);
    ASSERT_FALSE(policy->hasFocus());
    wheelOver(h.win(), policy, down);
    EXPECT_EQ(policy->currentText(), "Always");
    EXPECT_NE(bar->value(), before);

    // Focused by Tab, the wheel changes it as before.
    area->ensureWidgetVisible(policy);
    uitest::processEvents();
    policy->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(policy->hasFocus());
    wheelOver(h.win(), policy, true);
    EXPECT_EQ(policy->currentText(), "OnFailure");
}

}  // namespace
