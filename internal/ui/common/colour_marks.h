// Marks at the start of list rows and labels drawn in the colour emoji font.
#pragma once

#include <array>
#include <cstddef>
#include <limits>

#include <QFont>
#include <QLabel>
#include <QSize>
#include <QString>

class QAbstractItemView;
class QPixmap;

namespace ui {

// A mark is a text's leading character that asks for emoji presentation (followed by U+FE0F,
// as "⚠️") or a leading pictograph followed by a blank (as in "⚠ Failed Pods: 1"). A text
// font that has the character ("⚠" in DejaVu Sans) would otherwise draw it as a thin black glyph
// beside the colour ones. The texts themselves stay as they are.

// showColourMarks makes view draw a row's leading mark as a colour picture before the rest of
// the text. The rows keep the size the view's own delegate gives their texts.
void showColourMarks(QAbstractItemView* view);

// colourMark returns mark drawn with the colour emoji font in a square of side pixels at the
// device-pixel ratio dpr. Each mark is decoded once per side and ratio, then reused.
QPixmap colourMark(const QString& mark, int side, qreal dpr);

// dropColourMarks forgets the decoded marks, so the next colourMark decodes again.
void dropColourMarks();

// MarkLabel is a label whose leading mark is drawn in colour; text() stays the whole text.
class MarkLabel final : public QLabel {
  public:
    explicit MarkLabel(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The text after the mark, the mark's room and the box the text is laid out in.
    QString rest() const;
    int markRoom() const;
    QSize margins() const;
    int layOutHeight(int width) const;

    // What a height depends on besides the width.
    struct FitKey {
        QString text;
        QFont font;
        QSize margins;
        int indent = 0, dpi = 0;
        Qt::Alignment alignment;
        bool wrap = false;
        bool operator==(const FitKey&) const = default;
    };
    FitKey fitKey() const;

    // The last heights asked for, by width: a layout asks a wrapped label for the same few
    // widths again and again while it settles, and each answer lays the whole text out.
    struct Fit {
        int width = std::numeric_limits<int>::min();  // no width asks for it: an empty slot
        int height = 0;
    };
    mutable FitKey m_fitKey;
    mutable std::array<Fit, 4> m_fits;
    mutable std::size_t m_nextFit = 0;
};

}  // namespace ui
