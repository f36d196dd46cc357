// Marks at the start of list rows and labels drawn in the colour emoji font.
#include "ui/common/colour_marks.h"

#include <algorithm>
#include <utility>

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>
#include <QStyle>
#include <QStyledItemDelegate>

#include "ui/common/fonts.h"

namespace ui {
namespace {

constexpr char16_t kEmojiPresentation = 0xFE0F;

// leadingMark is the length of text's leading mark with its selector (0 when there is none).
qsizetype leadingMark(const QString& text) {
    if (text.isEmpty()) return 0;
    const qsizetype ch = text[0].isHighSurrogate() && text.size() > 1 ? 2 : 1;
    if (text.size() <= ch) return 0;
    if (text[ch] == kEmojiPresentation) return ch + 1;
    const char32_t code = QStringView(text).left(ch).toUcs4().value(0);
    // Arrows and the like below U+2190 are punctuation of the text, not marks.
    if (text[ch] == u' ' && code >= 0x2190 && QChar::category(code) == QChar::Symbol_Other)
        return ch;
    return 0;
}

// emojiFont is the colour emoji font alone, at pixelSize.
QFont emojiFont(int pixelSize) {
    QFont emoji(QString::fromLatin1(kColourEmojiFamily));
    emoji.setPixelSize(pixelSize);
    return emoji;
}

// glyphPicture is mark's one colour glyph in the emoji font at pixelSize, or a null image when
// the font has no single colour glyph for it. It decodes the glyph once: drawing the text decodes
// the font's picture four times (for its advance, its two bounding boxes and its bitmap).
QImage glyphPicture(const QString& mark, int pixelSize) {
    const QFont emoji = emojiFont(pixelSize);
    const QRawFont font = QRawFont::fromFont(emoji);
    if (font.familyName() != emoji.family()) return {};
    const QList<quint32> glyphs = font.glyphIndexesForString(mark);
    if (glyphs.size() != 1 || glyphs[0] == 0) return {};
    QImage picture = font.alphaMapForGlyph(glyphs[0], QRawFont::PixelAntialiasing);
    if (picture.format() != QImage::Format_ARGB32_Premultiplied) return {};
    return picture;
}

QPixmap drawMark(const QString& mark, int side, qreal dpr) {
    // Without its presentation selector: the emoji font has no glyph for U+FE0F, and looking
    // for one sends Qt through every font on the system. Its pictures are colour ones anyway.
    QString glyphs = mark;
    glyphs.remove(QChar(kEmojiPresentation));
    const int pixelSize = side * 4 / 5;
    const QSize room = QSize(side, side) * dpr;
    if (const QImage picture = glyphPicture(glyphs, qRound(pixelSize * dpr)); !picture.isNull()) {
        QImage square(room, QImage::Format_ARGB32_Premultiplied);
        square.fill(Qt::transparent);
        QPainter(&square).drawImage(
            QPoint((room.width() - picture.width()) / 2, (room.height() - picture.height()) / 2),
            picture);
        QPixmap pm = QPixmap::fromImage(std::move(square));
        pm.setDevicePixelRatio(dpr);
        return pm;
    }
    QPixmap pm(room);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setFont(emojiFont(pixelSize));
    p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, glyphs);
    return pm;
}

// The decoded marks: a handful of marks at one or two sizes, so the bound only guards against
// a program that keeps changing its fonts.
QHash<QString, QPixmap>& marks() {
    static QHash<QString, QPixmap> cache;
    return cache;
}

// MarkDelegate shows the mark as the row's picture and the text after it beside.
class MarkDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A row is as big as its whole text would be: the mark's picture must not change the
    // rows' heights, which a uniform sidebar takes from its first row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (const QVariant size = index.data(Qt::SizeHintRole); size.isValid())
            return size.value<QSize>();
        QStyleOptionViewItem opt = option;
        QStyledItemDelegate::initStyleOption(&opt, index);
        const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        return style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), opt.widget);
    }

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const qsizetype n = leadingMark(option->text);
        if (n == 0 || (option->features & QStyleOptionViewItem::HasDecoration)) return;
        const int side = QFontMetrics(option->font).height();
        const qreal dpr = option->widget ? option->widget->devicePixelRatioF() : 1.0;
        const QPixmap pm = colourMark(option->text.left(n), side, dpr);
        // The selected picture as well: the style would tint a missing one with the highlight.
        QIcon icon(pm);
        icon.addPixmap(pm, QIcon::Selected);
        option->icon = icon;
        option->decorationSize = QSize(side, side);
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->text = option->text.mid(n).trimmed();
    }
};

}  // namespace

void showColourMarks(QAbstractItemView* view) {
    view->setItemDelegate(new MarkDelegate(view));
}

QPixmap colourMark(const QString& mark, int side, qreal dpr) {
    const QString key = mark + QChar(u'\n') + QString::number(side) + u'@' + QString::number(dpr);
    QHash<QString, QPixmap>& cache = marks();
    if (auto found = cache.constFind(key); found != cache.constEnd()) return *found;
    if (cache.size() >= 256) cache.clear();
    return *cache.insert(key, drawMark(mark, side, dpr));
}

void dropColourMarks() {
    marks().clear();
}

MarkLabel::MarkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
}

QString MarkLabel::rest() const {
    return text().mid(leadingMark(text())).trimmed();
}

int MarkLabel::markRoom() const {
    const QFontMetrics fm = fontMetrics();
    return fm.height() + fm.horizontalAdvance(u' ');
}

QSize MarkLabel::margins() const {
    return size() - contentsRect().size() + QSize(2 * margin(), 2 * margin());
}

QSize MarkLabel::sizeHint() const {
    if (leadingMark(text()) == 0) return QLabel::sizeHint();
    const QFontMetrics fm = fontMetrics();
    return QSize(markRoom() + fm.horizontalAdvance(rest()), fm.height()) + margins();
}

QSize MarkLabel::minimumSizeHint() const {
    if (leadingMark(text()) == 0) return QLabel::minimumSizeHint();
    if (!wordWrap()) return sizeHint();
    return QSize(markRoom(), fontMetrics().height()) + margins();
}

MarkLabel::FitKey MarkLabel::fitKey() const {
    return {text(), font(), margins(), indent(), logicalDpiY(), alignment(), wordWrap()};
}

int MarkLabel::heightForWidth(int width) const {
    if (FitKey key = fitKey(); !(key == m_fitKey)) {
        m_fitKey = std::move(key);
        m_fits.fill({});
    }
    for (const Fit& fit : m_fits)
        if (fit.width == width) return fit.height;
    const int height = layOutHeight(width);
    m_fits[m_nextFit] = {width, height};
    m_nextFit = (m_nextFit + 1) % m_fits.size();
    return height;
}

int MarkLabel::layOutHeight(int width) const {
    if (leadingMark(text()) == 0) return QLabel::heightForWidth(width);
    if (!wordWrap()) return sizeHint().height();
    const QSize extra = margins();
    const int room = std::max(1, width - extra.width() - markRoom());
    const QFontMetrics fm = fontMetrics();
    const QRect used =
        fm.boundingRect(QRect(0, 0, room, 1 << 20), Qt::AlignLeft | Qt::TextWordWrap, rest());
    return std::max(used.height(), fm.height()) + extra.height();
}

void MarkLabel::paintEvent(QPaintEvent* event) {
    const qsizetype n = leadingMark(text());
    if (n == 0) return QLabel::paintEvent(event);
    QPainter p(this);
    drawFrame(&p);
    const QFontMetrics fm = fontMetrics();
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QRect textBox = box.adjusted(markRoom(), 0, 0, 0);
    const Qt::Alignment align = (alignment() & Qt::AlignVertical_Mask) | Qt::AlignLeft;
    const int flags = align.toInt() | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QString after = rest();
    // The mark sits beside the first line, wherever the alignment put the lines.
    const QRect used = fm.boundingRect(textBox, flags, after);
    p.drawPixmap(box.left(), used.top(),
                 colourMark(text().left(n), fm.height(), devicePixelRatioF()));
    style()->drawItemText(&p, textBox, flags, palette(), isEnabled(), after, foregroundRole());
}

}  // namespace ui
