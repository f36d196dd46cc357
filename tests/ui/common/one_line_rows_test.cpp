// Tests of the one size for all rows of a long list: no row is cut in width or height.
#include "ui/common/one_line_rows.h"

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QStringList>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "ui/common/fonts.h"
#include "ui/ui_harness.h"

namespace {

// Lists holds a list of one size for all rows beside a plain twin with the same rows, whose rows
// each take their own size: the sizes the rows need.
struct Lists {
    std::unique_ptr<QListWidget> one = std::make_unique<QListWidget>();
    std::unique_ptr<QListWidget> twin = std::make_unique<QListWidget>();

    Lists() {
        ui::setOneLineRows(one.get());
        for (QListWidget* l : {one.get(), twin.get()}) {
            l->setFont(ui::withColourEmoji(QApplication::font()));
            l->resize(160, 200);
            l->show();
        }
    }

    void fill(const QStringList& rows) {
        for (QListWidget* l : {one.get(), twin.get()}) {
            l->clear();
            l->addItems(rows);
        }
    }

    void each(const std::function<void(QListWidget*)>& fn) {
        fn(one.get());
        fn(twin.get());
    }
};

TEST(OneLineRows, NoRowIsCut) {
    const QString wide = "a row much wider than the last one and wider than the view";
    const struct {
        const char* name;
        std::function<void(Lists&)> setUp;
    } cases[] = {
        {"the last row is the shortest",
         [&](Lists& l) {
             l.fill({"short", wide, "x"});
         }},
        {"a colour emoji among plain rows, a plain last row",
         [](Lists& l) {
             l.fill({"plain", "\u2705 marked", "plain last"});
         }},
        {"a row of two lines",
         [](Lists& l) {
             l.fill({"one", "two\nlines", "three"});
         }},
        {"refilled with wider rows",
         [&](Lists& l) {
             l.fill({"a"});
             uitest::processEvents();
             l.fill({"a", wide, "b"});
         }},
        {"a row's text made wider",
         [&](Lists& l) {
             l.fill({"a", "b"});
             uitest::processEvents();
             l.each([&](QListWidget* list) { list->item(0)->setText(wide); });
         }},
        {"a style sheet that pads rows, set after the rows",
         [&](Lists& l) {
             l.fill({"a", wide, "b"});
             uitest::processEvents();
             l.each([](QListWidget* list) {
                 list->setStyleSheet("QListWidget::item { padding: 7px 12px; }");
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lists l;
        c.setUp(l);
        uitest::processEvents();
        l.each([](QListWidget* list) { list->doItemsLayout(); });
        ASSERT_EQ(l.one->count(), l.twin->count());
        for (int i = 0; i < l.one->count(); ++i) {
            SCOPED_TRACE(l.one->item(i)->text().toStdString());
            const QRect got = l.one->visualItemRect(l.one->item(i));
            const QRect need = l.twin->visualItemRect(l.twin->item(i));
            EXPECT_GE(got.height(), need.height());
            EXPECT_GE(got.width(), need.width());
        }
        // The widest row can be scrolled to its end.
        EXPECT_GE(l.one->horizontalScrollBar()->maximum(),
                  l.twin->horizontalScrollBar()->maximum());
    }
}

}  // namespace
