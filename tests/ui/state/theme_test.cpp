// Tests of the dark theme: the sheet's form and how buttons, destructive ones too, are drawn
// under it.
#include "ui/state/theme.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ui/common/helpers.h"

namespace {

TEST(Theme, DarkSheet) {
    const std::string sheet = ui::darkStyleSheet();
    // The fifteen base rules come first, as they were; the button rules follow them.
    const std::string base = sheet.substr(0, 1031);
    EXPECT_EQ(std::count(base.begin(), base.end(), '}'), 15);
    EXPECT_TRUE(
        base.ends_with("QScrollBar:vertical, QScrollBar:horizontal { background-color: "
                       "#2d2d30; }\n"))
        << base;
    EXPECT_EQ(sheet.front(), '\n');
    EXPECT_EQ(sheet.back(), '\n');
    ui::applyTheme(true, nullptr);  // no application: nothing happens
}

// Contrast ratio of two colours (WCAG relative luminance).
double contrast(QRgb a, QRgb b) {
    auto luminance = [](QRgb c) {
        auto lin = [](int v) {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Button is a push button drawn under the dark sheet: its face (a pixel inside the border) and
// whether any pixel has the label's colour.
struct Drawn {
    QRgb face;
    bool hasColour;
};
Drawn draw(QPushButton* b, QRgb label) {
    QFont f = b->font();
    f.setPixelSize(28);  // stems wide enough for pixels of the label's exact colour
    b->setFont(f);
    b->resize(b->sizeHint());
    const QImage img = b->grab().toImage();
    bool has = false;
    for (int y = 0; y < img.height() && !has; ++y)
        for (int x = 0; x < img.width() && !has; ++x)
            has = (img.pixel(x, y) & 0xffffff) == (label & 0xffffff);
    return {img.pixel(3, 3), has};
}
Drawn drawUnderDarkSheet(bool destructive, bool enabled, QRgb label) {
    QWidget host;
    host.setStyleSheet(ui::darkStyleSheet());
    auto* b = new QPushButton("Delete Selected", &host);
    if (destructive) ui::markDestructive(b);
    b->setEnabled(enabled);
    return draw(b, label);
}

TEST(Theme, DarkSheetKeepsButtonLabelsReadableAndDisabledButtonsDim) {
    const QRgb red = qRgb(0xc0, 0x00, 0x00), white = qRgb(0xff, 0xff, 0xff);
    // A destructive button keeps its own red label, on a face it reads on.
    const Drawn destructive = drawUnderDarkSheet(true, true, red);
    EXPECT_TRUE(destructive.hasColour);
    EXPECT_GE(contrast(destructive.face, red), 4.5) << std::hex << destructive.face;

    const Drawn plain = drawUnderDarkSheet(false, true, white);
    EXPECT_TRUE(plain.hasColour);
    EXPECT_GE(contrast(plain.face, white), 4.5) << std::hex << plain.face;

    // Disabled: another face, and no label in the enabled colour.
    for (const bool red_label : {false, true}) {
        SCOPED_TRACE(red_label ? "destructive" : "plain");
        const Drawn on = drawUnderDarkSheet(red_label, true, red_label ? red : white);
        const Drawn off = drawUnderDarkSheet(red_label, false, red_label ? red : white);
        EXPECT_NE(off.face, on.face);
        if (!red_label) {
            EXPECT_FALSE(off.hasColour);
        }
    }
}

// The dark sheet once found destructive buttons by the exact text of their own sheet, so a
// change of spelling on either side lost the light face without a word.
TEST(Theme, DestructiveFaceFollowsTheMark) {
    const QRgb light = qRgb(0xf5, 0xde, 0xde), blue = qRgb(0x0e, 0x63, 0x9c);
    ui::applyTheme(true, qApp);
    const struct {
        const char* name;
        std::function<void(QPushButton*)> before, after;  // before and after its first drawing
        QRgb face;
    } cases[] = {
        {"marked when made", ui::markDestructive, nullptr, light},
        {"marked after it was drawn", nullptr, ui::markDestructive, light},
        {"ordinary", nullptr, nullptr, blue},
        {"red text without the mark",
         [](QPushButton* b) { b->setStyleSheet(ui::kDestructiveSheet); }, nullptr, blue},
        {"red text first, marked after it was drawn",
         [](QPushButton* b) { b->setStyleSheet(ui::kDestructiveSheet); }, ui::markDestructive,
         light},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto* b = new QPushButton("Delete", &host);
        if (c.before) c.before(b);
        host.show();
        const Drawn first = draw(b, 0);
        if (c.after) {
            EXPECT_EQ(first.face, blue) << std::hex << first.face;
            c.after(b);
        }
        const QRgb face = draw(b, 0).face;
        EXPECT_EQ(face, c.face) << std::hex << face;
        if (c.face == light) {
            EXPECT_EQ(b->styleSheet(), "color: #c00000;");
        }
    }
    ui::applyTheme(false, qApp);
}

}  // namespace
