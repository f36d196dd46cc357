// Marks at the start of list rows drawn in the colour emoji font.
#include "ui/common/colour_marks.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>

#include "ui/common/fonts.h"

namespace ui {
namespace {

constexpr char16_t kEmojiPresentation = 0xFE0F;

// leadingMark is the length of text's leading mark with its selector (0 when there is none).
qsizetype leadingMark(const QString& text) {
    if (text.size() >= 2 && text[1] == kEmojiPresentation) return 2;
    if (text.size() >= 3 && text[0].isHighSurrogate() && text[2] == kEmojiPresentation) return 3;
    return 0;
}

// MarkDelegate shows the mark as the row's picture and the text after it beside.
class MarkDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const qsizetype n = leadingMark(option->text);
        if (n == 0 || (option->features & QStyleOptionViewItem::HasDecoration)) return;
        const int side = QFontMetrics(option->font).height();
        option->icon = markIcon(option->text.left(n), side, option->widget);
        option->decorationSize = QSize(side, side);
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->text = option->text.mid(n).trimmed();
    }

  private:
    static QIcon markIcon(const QString& mark, int side, const QWidget* widget) {
        const qreal dpr = widget ? widget->devicePixelRatioF() : 1.0;
        QPixmap pm(QSize(side, side) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        QFont emoji(QString::fromLatin1(kColourEmojiFamily));
        emoji.setPixelSize(side * 4 / 5);
        p.setFont(emoji);
        p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, mark);
        return QIcon(pm);
    }
};

}  // namespace

void showColourMarks(QAbstractItemView* view) {
    view->setItemDelegate(new MarkDelegate(view));
}

}  // namespace ui
