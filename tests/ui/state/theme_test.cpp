// Tests of the dark theme: the sheet's form and how buttons are drawn under it.
#include "ui/state/theme.h"

#include <QImage>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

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
Drawn drawUnderDarkSheet(const char* ownSheet, bool enabled, QRgb label) {
    QWidget host;
    host.setStyleSheet(ui::darkStyleSheet());
    auto* b = new QPushButton("Delete Selected", &host);
    b->setStyleSheet(ownSheet);
    QFont f = b->font();
    f.setPixelSize(28);  // stems wide enough for pixels of the label's exact colour
    b->setFont(f);
    b->setEnabled(enabled);
    b->resize(b->sizeHint());
    const QImage img = b->grab().toImage();
    bool has = false;
    for (int y = 0; y < img.height() && !has; ++y)
        for (int x = 0; x < img.width() && !has; ++x)
            has = (img.pixel(x, y) & 0xffffff) == (label & 0xffffff);
    return {img.pixel(3, 3), has};
}

TEST(Theme, DarkSheetKeepsButtonLabelsReadableAndDisabledButtonsDim) {
    const QRgb red = qRgb(0xc0, 0x00, 0x00), white = qRgb(0xff, 0xff, 0xff);
    // A destructive button keeps its own red label, on a face it reads on.
    const Drawn destructive = drawUnderDarkSheet("color: #c00000;", true, red);
    EXPECT_TRUE(destructive.hasColour);
    EXPECT_GE(contrast(destructive.face, red), 4.5) << std::hex << destructive.face;

    const Drawn plain = drawUnderDarkSheet("", true, white);
    EXPECT_TRUE(plain.hasColour);
    EXPECT_GE(contrast(plain.face, white), 4.5) << std::hex << plain.face;

    // Disabled: another face, and no label in the enabled colour.
    for (const char* own : {"", "color: #c00000;"}) {
        SCOPED_TRACE(own);
        const bool red_label = *own != '\0';
        const Drawn on = drawUnderDarkSheet(own, true, red_label ? red : white);
        const Drawn off = drawUnderDarkSheet(own, false, red_label ? red : white);
        EXPECT_NE(off.face, on.face);
        if (!red_label) {
            EXPECT_FALSE(off.hasColour);
        }
    }
}

}  // namespace
