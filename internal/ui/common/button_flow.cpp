// A layout that wraps its buttons into rows instead of widening its parent.
#include "ui/common/button_flow.h"

#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace ui {

namespace {

// ButtonFlow places its items row by row, each at its size hint.
class ButtonFlow final : public QLayout {
  public:
    explicit ButtonFlow(int spacing) {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(spacing);
    }
    // Items passed to addItem belong to the layout, so they are deleted here; takeAt(0) shrinks
    // the list until it returns null. The qualified call avoids virtual dispatch during
    // destruction.
    ~ButtonFlow() override {
        while (QLayoutItem* item = ButtonFlow::takeAt(0)) delete item;
    }
    ButtonFlow(const ButtonFlow&) = delete;
    ButtonFlow& operator=(const ButtonFlow&) = delete;

    void addItem(QLayoutItem* item) override { m_items.push_back(item); }
    int count() const override { return int(m_items.size()); }
    // Qt walks a layout by raising the index until it gets null, so an index out of range must not
    // fail.
    QLayoutItem* itemAt(int i) const override {
        return i >= 0 && i < count() ? m_items[size_t(i)] : nullptr;
    }
    QLayoutItem* takeAt(int i) override {
        if (i < 0 || i >= count()) return nullptr;
        QLayoutItem* item = m_items[size_t(i)];
        m_items.erase(m_items.begin() + i);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of arrange: it measures the wrapped height without moving any item.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    // The largest single item sets the minimum, not the sum of a row, so the parent can shrink
    // until each row holds one button.
    QSize minimumSize() const override {
        QSize size;
        for (const QLayoutItem* item : m_items) size = size.expandedTo(item->minimumSize());
        return size;
    }
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

  private:
    // arrange places the items in rect when place is set; returns the height they take.
    int arrange(const QRect& rect, bool place) const {
        int x = rect.x(), y = rect.y(), rowHeight = 0;
        for (QLayoutItem* item : m_items) {
            // Hidden widgets count as empty and leave neither a gap nor a blank row.
            if (item->isEmpty()) continue;
            const QSize size = item->sizeHint();
            // With width 200, spacing 6 and three items 80 wide, x runs 0, 86, 172; 172 + 80
            // exceeds 200, so the third wraps. The first test keeps an item wider than the rect
            // from wrapping off an empty row.
            if (x > rect.x() && x + size.width() > rect.x() + rect.width()) {
                x = rect.x();
                y += rowHeight + spacing();
                rowHeight = 0;
            }
            if (place) item->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + spacing();
            rowHeight = std::max(rowHeight, size.height());
        }
        // Subtracting the top makes the height independent of the rect's position; without visible
        // items it is 0.
        return y + rowHeight - rect.y();
    }

    std::vector<QLayoutItem*> m_items;
};

}  // namespace

QLayout* newButtonFlow(int spacing) {
    return new ButtonFlow(spacing);
}

QLayout* buttonFlow(std::initializer_list<QWidget*> widgets) {
    QLayout* flow = newButtonFlow(6);
    for (QWidget* w : widgets) flow->addWidget(w);
    return flow;
}

}  // namespace ui
