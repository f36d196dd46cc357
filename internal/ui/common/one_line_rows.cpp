// Long lists of one-line rows laid out in one size for all rows, measured without shaping each.
// A list with uniform item sizes takes its rows' size from one row (the last), which cuts a wider
// or taller row; this delegate hands it the size of the widest and tallest instead.
#include "ui/common/one_line_rows.h"

#include <array>
#include <cmath>
#include <unordered_map>
#include <vector>

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetricsF>
#include <QListWidget>
#include <QStyledItemDelegate>

namespace ui {
namespace {

// kSampleRows bounds the rows measured whole for the height: one per sign outside ASCII or
// control character.
constexpr std::size_t kSampleRows = 32;
// kCloseRows bounds the rows measured whole for the width; more, and the summed width is taken.
constexpr std::size_t kCloseRows = 64;

class OneLineRowsDelegate final : public QStyledItemDelegate {
  public:
    explicit OneLineRowsDelegate(QListWidget* list) : QStyledItemDelegate(list), m_list(list) {
        const QAbstractItemModel* model = list->model();
        const auto forget = [this] { m_size = QSize(); };
        connect(model, &QAbstractItemModel::rowsInserted, this, forget);
        connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
        connect(model, &QAbstractItemModel::rowsMoved, this, forget);
        connect(model, &QAbstractItemModel::modelReset, this, forget);
        connect(model, &QAbstractItemModel::layoutChanged, this, forget);
        connect(model, &QAbstractItemModel::dataChanged, this, forget);
        list->installEventFilter(this);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (m_list->count() == 0) return QStyledItemDelegate::sizeHint(option, index);
        if (!m_size.isValid() || option.font != m_font) measure(option);
        return m_size;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A new style sheet or font changes every row's margins or letters.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
            m_size = QSize();
        return QStyledItemDelegate::eventFilter(watched, event);
    }

  private:
    QSize rowSize(const QStyleOptionViewItem& option, int row) const {
        return QStyledItemDelegate::sizeHint(option, m_list->model()->index(row, 0));
    }

    void measure(const QStyleOptionViewItem& option) const {
        const QFontMetricsF metrics(option.font);
        std::array<qreal, 128> ascii{};
        ascii.fill(-1);
        std::unordered_map<char32_t, qreal> others;
        std::vector<int> samples;
        const auto width = [&](char32_t c, int row) {
            if (c < 128) {
                qreal& w = ascii[c];
                if (w < 0) {
                    w = metrics.horizontalAdvance(QChar(static_cast<char16_t>(c)));
                    // A line break makes its row two lines high.
                    if (c < 0x20 && samples.size() < kSampleRows) samples.push_back(row);
                }
                return w;
            }
            auto it = others.find(c);
            if (it == others.end()) {
                it = others.emplace(c, metrics.horizontalAdvance(QString::fromUcs4(&c, 1))).first;
                // A sign from another font may make its rows taller.
                if (samples.size() < kSampleRows) samples.push_back(row);
            }
            return it->second;
        };
        const int count = m_list->count();
        std::vector<qreal> sums(static_cast<std::size_t>(count));
        int widestRow = 0;
        for (int row = 0; row < count; ++row) {
            const QString text = m_list->item(row)->text();
            const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
            const char16_t* const end = p + text.size();
            qreal sum = 0;
            while (p < end) {
                char32_t c = *p++;
                if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
                    c = QChar::surrogateToUcs4(static_cast<char16_t>(c), *p++);
                sum += width(c, row);
            }
            sums[static_cast<std::size_t>(row)] = sum;
            if (sum > sums[static_cast<std::size_t>(widestRow)]) widestRow = row;
        }
        // Kerning only narrows a text, so a row's summed width bounds its own; the rows whose
        // sums come within the widest row's kerning of the widest are measured whole.
        const qreal widest = sums[static_cast<std::size_t>(widestRow)];
        const qreal slack = widest - metrics.horizontalAdvance(m_list->item(widestRow)->text()) + 1;
        std::vector<int> close;
        for (int row = 0; row < count && close.size() <= kCloseRows; ++row)
            if (sums[static_cast<std::size_t>(row)] >= widest - slack) close.push_back(row);
        QSize size = rowSize(option, widestRow);
        if (close.size() > kCloseRows) {
            size.rwidth() += static_cast<int>(std::ceil(std::max<qreal>(0, slack)));
        } else {
            for (int row : close)
                size.setWidth(std::max(size.width(), rowSize(option, row).width()));
        }
        samples.push_back(count - 1);
        for (int row : samples)
            size.setHeight(std::max(size.height(), rowSize(option, row).height()));
        m_size = size;
        m_font = option.font;
    }

    QListWidget* m_list;
    mutable QSize m_size;
    mutable QFont m_font;
};

}  // namespace

void setOneLineRows(QListWidget* list) {
    list->setUniformItemSizes(true);
    list->setItemDelegate(new OneLineRowsDelegate(list));
}

}  // namespace ui
