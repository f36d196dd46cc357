// Long lists of one-line rows laid out in one size for all rows, measured without shaping each.
// A list with uniform item sizes takes its rows' size from one row (the last), which cuts a wider
// or taller row; this delegate hands it the size of the widest and tallest instead.
#include "ui/common/one_line_rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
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

// Widths sums a text's character widths in one font, each character measured once.
class Widths final {
  public:
    explicit Widths(const QFont& font) : m_metrics(font) { m_ascii.fill(-1); }

    // sum is the text's summed width; fresh is set when the text holds a character not seen
    // before outside printable ASCII (a sign from another font, a line break), which may make
    // its row taller.
    qreal sum(const QString& text, bool& fresh) {
        const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
        const char16_t* const end = p + text.size();
        qreal out = 0;
        while (p < end) {
            char32_t c = *p++;
            if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
                c = QChar::surrogateToUcs4(static_cast<char16_t>(c), *p++);
            out += width(c, fresh);
        }
        return out;
    }

    qreal shaped(const QString& text) const { return m_metrics.horizontalAdvance(text); }

  private:
    qreal width(char32_t c, bool& fresh) {
        if (c < 128) {
            qreal& w = m_ascii[c];
            if (w < 0) {
                w = m_metrics.horizontalAdvance(QChar(static_cast<char16_t>(c)));
                fresh = fresh || c < 0x20;
            }
            return w;
        }
        auto it = m_others.find(c);
        if (it == m_others.end()) {
            it = m_others.emplace(c, m_metrics.horizontalAdvance(QString::fromUcs4(&c, 1))).first;
            fresh = true;
        }
        return it->second;
    }

    QFontMetricsF m_metrics;
    std::array<qreal, 128> m_ascii{};
    std::unordered_map<char32_t, qreal> m_others;
};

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
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& top, const QModelIndex& bottom) {
                    changed(top.row(), bottom.row());
                });
        list->installEventFilter(this);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (m_list->count() == 0) return QStyledItemDelegate::sizeHint(option, index);
        if (!m_size.isValid() || option.font != m_font ||
            m_sums.size() != static_cast<std::size_t>(m_list->count()))
            measure(option);
        else if (!m_changed.empty())
            remeasure(option);
        return m_size;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A new style sheet or font changes every row's margins or letters.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
            m_size = QSize();
        return QStyledItemDelegate::eventFilter(watched, event);
    }

  private:
    // changed notes rows whose text may have changed: a few (a pod's details line) are measured
    // again on their own, more forget the size.
    void changed(int top, int bottom) {
        if (!m_size.isValid()) return;
        if (top < 0 || bottom - top >= static_cast<int>(kCloseRows) ||
            m_changed.size() >= kCloseRows) {
            m_size = QSize();
            return;
        }
        for (int row = top; row <= bottom; ++row) m_changed.push_back(row);
    }

    QSize rowSize(const QStyleOptionViewItem& option, int row) const {
        return QStyledItemDelegate::sizeHint(option, m_list->model()->index(row, 0));
    }

    void measure(const QStyleOptionViewItem& option) const {
        m_widths = std::make_unique<Widths>(option.font);
        m_changed.clear();
        std::vector<int> samples;
        const int count = m_list->count();
        m_sums.assign(static_cast<std::size_t>(count), 0);
        int widestRow = 0;
        for (int row = 0; row < count; ++row) {
            bool fresh = false;
            const qreal sum = m_widths->sum(m_list->item(row)->text(), fresh);
            if (fresh && samples.size() < kSampleRows) samples.push_back(row);
            m_sums[static_cast<std::size_t>(row)] = sum;
            if (sum > m_sums[static_cast<std::size_t>(widestRow)]) widestRow = row;
        }
        // Kerning only narrows a text, so a row's summed width bounds its own; the rows whose
        // sums come within the widest row's kerning of the widest are measured whole.
        m_widest = m_sums[static_cast<std::size_t>(widestRow)];
        m_slack = m_widest - m_widths->shaped(m_list->item(widestRow)->text()) + 1;
        std::vector<int> close;
        for (int row = 0; row < count && close.size() <= kCloseRows; ++row)
            if (m_sums[static_cast<std::size_t>(row)] >= m_widest - m_slack) close.push_back(row);
        QSize size = rowSize(option, widestRow);
        if (close.size() > kCloseRows) {
            size.rwidth() += static_cast<int>(std::ceil(std::max<qreal>(0, m_slack)));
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

    // remeasure takes in the rows changed since the last measure: a row may make the size
    // wider or taller; a narrower row leaves it as it is.
    void remeasure(const QStyleOptionViewItem& option) const {
        std::vector<int> rows;
        rows.swap(m_changed);
        for (int row : rows) {
            if (row >= m_list->count()) continue;
            bool fresh = false;
            const qreal sum = m_widths->sum(m_list->item(row)->text(), fresh);
            m_sums[static_cast<std::size_t>(row)] = sum;
            if (!fresh && sum < m_widest - m_slack) continue;
            const QSize own = rowSize(option, row);
            m_size = m_size.expandedTo(own);
            m_widest = std::max(m_widest, sum);
        }
    }

    QListWidget* m_list;
    mutable QSize m_size;
    mutable QFont m_font;
    mutable std::unique_ptr<Widths> m_widths;
    mutable std::vector<qreal> m_sums;  // by row: the summed width of its text
    mutable qreal m_widest = 0, m_slack = 0;
    mutable std::vector<int> m_changed;  // rows to measure again
};

}  // namespace

void setOneLineRows(QListWidget* list) {
    list->setUniformItemSizes(true);
    list->setItemDelegate(new OneLineRowsDelegate(list));
}

}  // namespace ui
