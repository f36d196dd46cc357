// Tests that every view at the window's minimum size shows its buttons whole, light and dark.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <string>

#include <gtest/gtest.h>

#include "ui/state/theme.h"
#include "ui/ui_harness.h"

namespace {

// enclosingArea is the scroll area whose viewport holds w, or null.
QAbstractScrollArea* enclosingArea(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) return area;
    return nullptr;
}

// cutButtons names the shown buttons of page that are narrower than their text and its margins
// (padding: the dark sheet's 12 pixels a side and a border) or lie, even in part, beyond the
// right edge of what holds them (the window, or a scroll area that must then be scrolled
// sideways to reach them).
std::string cutButtons(QMainWindow* win, QWidget* page, int padding) {
    std::string cut;
    for (QPushButton* b : page->findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(win)) continue;
        QWidget* frame = win;
        if (QAbstractScrollArea* area = enclosingArea(b)) {
            frame = area->viewport();
            if (area->horizontalScrollBar()->isVisible())
                cut += " [" + b->text().toStdString() + " behind a sideways scroll bar]";
        }
        const int right = b->mapTo(frame, QPoint(b->width(), 0)).x();
        if (b->height() < b->minimumSizeHint().height())
            cut += " [" + b->text().toStdString() + " squeezed]";
        const int text = QFontMetrics(b->font()).horizontalAdvance(b->text());
        if (b->width() < text + padding || right > frame->width())
            cut += " [" + b->text().toStdString() + "]";
    }
    // Fields squeezed below their height draw their text cut in half.
    for (QLineEdit* f : page->findChildren<QLineEdit*>())
        if (f->isVisibleTo(win) && f->height() < f->minimumSizeHint().height())
            cut += " [" + f->objectName().toStdString() + " squeezed]";
    return cut;
}

// At 900x600 the Cluster view's rows did not wrap: "Delete Namespace" was cut to "De" and
// "⏵ Watch" sat behind a sideways scroll bar; the Quick Resource form was squeezed flat.
TEST(MinimumSize, EveryViewShowsItsButtonsWhole) {
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    h.win()->resize(900, 600);
    h.win()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.win()));
    auto* sub = h.ui().opsSubStack;
    ASSERT_NE(sub, nullptr);
    for (const bool dark : {false, true}) {
        ui::applyTheme(dark, qApp);
        for (int i = 0; i < h.ui().stack->count(); ++i) {
            h.ui().stack->setCurrentIndex(i);
            const bool ops = i == h.ui().opsIdx;
            for (int s = 0; s < (ops ? sub->count() : 1); ++s) {
                if (ops) h.ui().opsSelector->setCurrentIndex(s);
                uitest::processEvents();
                SCOPED_TRACE((dark ? "dark, page " : "light, page ") + std::to_string(i) +
                             (ops ? ", sub-view " + std::to_string(s) : ""));
                EXPECT_EQ(cutButtons(h.win(), h.ui().stack->widget(i), dark ? 26 : 8), "");
            }
        }
    }
    ui::applyTheme(false, qApp);
}

}  // namespace
