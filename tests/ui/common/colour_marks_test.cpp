// Tests of the marks drawn in colour: labels and list rows keep their texts and sizes, the mark
// is colour, and a mark is decoded once for its size and pixel ratio.
#include "ui/common/colour_marks.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QStyledItemDelegate>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ui/common/fonts.h"
#include "ui/ui_harness.h"

namespace {

// markArea is where a one-line text's leading mark is drawn in w.
QRect markArea(QWidget* w, int lineHeight) {
    return QRect(w->contentsRect().topLeft(), QSize(lineHeight * 2, w->contentsRect().height()));
}

// haveColourEmoji tells whether text draws emoji in colour here: without the colour emoji font
// there is nothing to compare with.
bool haveColourEmoji() {
    QLabel probe(QString::fromUtf8("🔴"));
    probe.setFont(ui::withColourEmoji(QApplication::font()));
    probe.resize(probe.sizeHint());
    return uitest::colourPixels(&probe, probe.rect()) > 0;
}

TEST(ColourMarks, LabelDrawsItsMarkInColourAndKeepsItsText) {
    const QFont font = ui::withColourEmoji(QApplication::font());
    if (!haveColourEmoji()) GTEST_SKIP() << "no colour emoji font";

    const struct {
        const char* name;
        const char* text;
        bool colour;
    } cases[] = {
        // DejaVu has the sign: a plain label drew it as a thin black glyph.
        {"a sign the text font has, then a blank", "⚠ Pending Pods: 1", true},
        {"a sign asking for emoji presentation", "⚠️ 20 days left", true},
        {"a gear with its selector", "⚙️  Operations", true},
        {"no mark", "Nodes: 1/1 ready", false},
        {"a sign inside the text is no mark", "Health ⚠ x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        ui::MarkLabel label(text);
        label.setFont(font);
        label.resize(label.sizeHint());
        label.show();
        EXPECT_EQ(label.text(), text);
        const int line = label.fontMetrics().height();
        EXPECT_EQ(uitest::colourPixels(&label, markArea(&label, line)) > 0, c.colour);
        // The words after the mark are drawn too, and fit.
        const QImage shot = label.grab().toImage();
        const QColor blank = shot.pixelColor(shot.width() - 1, 0);
        int inked = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = line * 2; x < shot.width(); ++x)
                inked += shot.pixelColor(x, y) != blank ? 1 : 0;
        EXPECT_GT(inked, 0);
    }
}

// A wrapped label asks for the lines its words take beside the mark, so none is cut.
TEST(ColourMarks, WrappedLabelAsksForItsLines) {
    ui::MarkLabel label(QString::fromUtf8("⚠ Not Ready Nodes: 12 of the nodes in this pool"));
    label.setWordWrap(true);
    const int line = label.fontMetrics().height();
    const int wide = label.heightForWidth(2000);
    EXPECT_GE(wide, line);
    EXPECT_LT(wide, 2 * line);
    const int narrow = label.heightForWidth(label.fontMetrics().horizontalAdvance("Nodes: 12 of"));
    EXPECT_GE(narrow, 3 * line);
}

// A label remembers the heights it gave for a width; whatever changes its lines since gives the
// height a new label with that change gives, marked or not.
TEST(ColourMarks, WrappedLabelHeightFollowsWhatChangesItsLines) {
    const QString words = QString::fromUtf8("Not Ready Nodes: 12 of the nodes in this pool");
    const struct {
        const char* name;
        std::function<void(ui::MarkLabel&)> change;
    } changes[] = {
        {"longer text", [&](ui::MarkLabel& l) { l.setText(l.text() + " " + words); }},
        {"shorter text", [](ui::MarkLabel& l) { l.setText(l.text().left(6)); }},
        {"larger font",
         [](ui::MarkLabel& l) {
             QFont f = l.font();
             f.setPointSize(f.pointSize() * 2);
             l.setFont(f);
         }},
        {"style sheet font", [](ui::MarkLabel& l) { l.setStyleSheet("font-size: 30px;"); }},
        {"margin", [](ui::MarkLabel& l) { l.setMargin(40); }},
        {"indent", [](ui::MarkLabel& l) { l.setIndent(60); }},
        {"contents margins", [](ui::MarkLabel& l) { l.setContentsMargins(50, 10, 50, 10); }},
        {"frame",
         [](ui::MarkLabel& l) {
             l.setFrameStyle(QFrame::Box | QFrame::Plain);
             l.setLineWidth(30);
         }},
        {"no wrapping", [](ui::MarkLabel& l) { l.setWordWrap(false); }},
    };
    for (const char* mark : {"", "⚠ "}) {
        for (const auto& c : changes) {
            SCOPED_TRACE(std::string(c.name) + (*mark ? ", marked" : ""));
            const QString text = QString::fromUtf8(mark) + words;
            ui::MarkLabel label(text);
            label.setWordWrap(true);
            const int width = label.fontMetrics().horizontalAdvance("Nodes: 12 of the") + 200;
            label.heightForWidth(width);
            c.change(label);
            label.ensurePolished();
            ui::MarkLabel fresh(text);
            fresh.setWordWrap(true);
            c.change(fresh);
            fresh.ensurePolished();
            EXPECT_EQ(label.heightForWidth(width), fresh.heightForWidth(width));
            EXPECT_EQ(label.heightForWidth(width / 2), fresh.heightForWidth(width / 2));
        }
    }
    // No width is taken for one already asked: -1 included, which Qt passes for "unknown".
    ui::MarkLabel label(words);
    label.setWordWrap(true);
    QLabel plain(words);
    plain.setWordWrap(true);
    EXPECT_EQ(label.heightForWidth(-1), plain.heightForWidth(-1));
    EXPECT_GT(label.heightForWidth(-1), 0);
}

TEST(ColourMarks, MarkDecodedOncePerSizeAndRatio) {
    const QString warn = QString::fromUtf8("⚠️");
    ui::dropColourMarks();
    const QPixmap first = ui::colourMark(warn, 16, 1.0);
    EXPECT_EQ(ui::colourMark(warn, 16, 1.0).cacheKey(), first.cacheKey()) << "decoded again";
    const QPixmap sharp = ui::colourMark(warn, 16, 2.0);
    EXPECT_NE(sharp.cacheKey(), first.cacheKey());
    EXPECT_EQ(sharp.size(), QSize(32, 32));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_NE(ui::colourMark(warn, 20, 1.0).cacheKey(), first.cacheKey());
    EXPECT_NE(ui::colourMark(QString::fromUtf8("✅"), 16, 1.0).cacheKey(), first.cacheKey());
    ui::dropColourMarks();
    EXPECT_NE(ui::colourMark(warn, 16, 1.0).cacheKey(), first.cacheKey());
}

// inked is the box of image's pixels that are not transparent.
QRect inked(const QImage& image) {
    QRect out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) out |= QRect(x, y, 1, 1);
    return out;
}

// A mark's picture is the one its text draws in the emoji font, as big and where the text puts
// it within a pixel (the picture is centred in its square, the text on its line), at either
// pixel ratio; a mark the emoji font lacks is still drawn, by a font that has it.
TEST(ColourMarks, MarkIsThePictureItsTextDraws) {
    if (!haveColourEmoji()) GTEST_SKIP() << "no colour emoji font";
    const char* marks[] = {"⚠️", "🖥", "✅", "🔄", "⌁"};
    for (const char* m : marks) {
        for (qreal dpr : {1.0, 2.0}) {
            for (int side : {16, 21}) {
                SCOPED_TRACE(std::string(m) + " side " + std::to_string(side) + " at " +
                             std::to_string(dpr));
                const QString mark = QString::fromUtf8(m);
                QPixmap text(QSize(side, side) * dpr);
                text.setDevicePixelRatio(dpr);
                text.fill(Qt::transparent);
                {
                    QPainter p(&text);
                    QFont emoji(QString::fromLatin1(ui::kColourEmojiFamily));
                    emoji.setPixelSize(side * 4 / 5);
                    p.setFont(emoji);
                    p.drawText(QRect(0, 0, side, side), Qt::AlignCenter,
                               QString(mark).remove(QChar(0xFE0F)));
                }
                ui::dropColourMarks();
                const QPixmap got = ui::colourMark(mark, side, dpr);
                EXPECT_EQ(got.size(), text.size());
                EXPECT_EQ(got.devicePixelRatio(), dpr);
                const QRect want = inked(text.toImage()), drawn = inked(got.toImage());
                ASSERT_FALSE(want.isEmpty());
                for (int d : {drawn.x() - want.x(), drawn.y() - want.y(),
                              drawn.width() - want.width(), drawn.height() - want.height()})
                    EXPECT_LE(std::abs(d), 1) << "drawn " << drawn.x() << "," << drawn.y() << " "
                                              << drawn.width() << "x" << drawn.height();
            }
        }
    }
}

// The rows after the first take their mark from the cache, and it is still the colour picture.
TEST(ColourMarks, RowsDrawnFromTheCacheAreColour) {
    QListWidget list;
    list.setFont(ui::withColourEmoji(QApplication::font()));
    ui::showColourMarks(&list);
    list.addItems({QString::fromUtf8("⚠️ a"), QString::fromUtf8("⚠️ b"), "plain"});
    list.resize(200, 120);
    list.show();
    ui::dropColourMarks();
    for (int paint : {1, 2}) {
        SCOPED_TRACE(paint);
        for (int r = 0; r < list.count(); ++r) {
            SCOPED_TRACE(r);
            const QRect row = list.visualItemRect(list.item(r));
            const int n = uitest::colourPixels(
                list.viewport(), QRect(row.topLeft(), QSize(row.height() * 2, row.height())));
            if (r < 2)
                EXPECT_GT(n, 0);
            else
                EXPECT_EQ(n, 0);
        }
    }
    EXPECT_EQ(list.item(0)->text(), QString::fromUtf8("⚠️ a"));
}

// The sidebar's uniform rows are as high as its first text asks; a picture of another height
// had changed them.
TEST(ColourMarks, RowsKeepTheSizeOfTheirTexts) {
    const QStringList rows = {QString::fromUtf8("⚙️  Operations"),
                              QString::fromUtf8("🖥  Cluster"), "plain"};
    const char* sheet =
        "QListWidget { font-size: 13px; padding: 8px; } QListWidget::item { "
        "padding: 8px; border-radius: 4px; }";
    for (const char* style : {"", sheet}) {
        SCOPED_TRACE(style);
        QListWidget marked, plain;
        for (QListWidget* l : {&marked, &plain}) {
            l->setFont(ui::withColourEmoji(QApplication::font()));
            l->setStyleSheet(style);
            l->addItems(rows);
            l->resize(200, 300);
            l->show();
        }
        ui::showColourMarks(&marked);
        for (int r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(rows[r].toStdString());
            EXPECT_EQ(marked.sizeHintForRow(r), plain.sizeHintForRow(r));
        }
    }
}

// fontFiles lists the font files mapped into this process.
QSet<QString> fontFiles() {
    QSet<QString> out;
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
        if (line.contains('/') && (path.endsWith(".ttf") || path.endsWith(".otf"))) out << path;
    }
    return out;
}

// A mark asking for emoji presentation is drawn with the emoji font alone: a search for the
// selector, which that font lacks, went through every font and loaded another one at the start.
TEST(ColourMarks, MarkWithItsSelectorLoadsNoOtherFont) {
    ui::dropColourMarks();
    (void)ui::colourMark(QString::fromUtf8("⚙"), 17, 1.0);
    const QSet<QString> before = fontFiles();
    if (before.isEmpty()) GTEST_SKIP() << "no font file mapped";
    (void)ui::colourMark(QString::fromUtf8("⚙️"), 18, 1.0);
    (void)ui::colourMark(QString::fromUtf8("⚠️"), 18, 1.0);
    const QSet<QString> added = fontFiles() - before;
    EXPECT_TRUE(added.isEmpty()) << added.values().join(", ").toStdString();
}

}  // namespace
