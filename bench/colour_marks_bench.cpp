// Painting a list of 10,000 marked rows (certificate rows as the Security view shows them) with
// the colour marks: each paint of the shown window (an X display through xcb, the caller's or a
// private Xvfb) after a scroll by one page, the marks taken from their cache beside the same
// list decoding each row's mark anew, and beside the plain list that draws the marks in the text
// font. Interleaved rounds, medians, the machine's load printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "base/allocator.h"
#include "machine_load.h"
#include "stats.h"
#include "ui/common/colour_marks.h"
#include "ui/common/fonts.h"
#include "x_display.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 10'000;
constexpr int kRounds = 7;
constexpr int kPaintsPerRound = 40;

using bench::median;

// Uncached paints each row through the colour-mark delegate with its marks forgotten first: the
// mark is decoded per row per paint.
class Uncached final : public QStyledItemDelegate {
  public:
    Uncached(QAbstractItemDelegate* marks, QObject* parent)
        : QStyledItemDelegate(parent), m_marks(marks) {}
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        ui::dropColourMarks();
        m_marks->paint(p, o, i);
    }
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        return m_marks->sizeHint(o, i);
    }

  private:
    QAbstractItemDelegate* m_marks;
};

QListWidget* makeList(int x) {
    auto* list = new QListWidget;
    list->setFont(ui::withColourEmoji(QApplication::font()));
    list->setUniformItemSizes(true);
    const char* marks[] = {"🔴", "⚠️", "✅"};
    QStringList rows;
    for (int i = 0; i < kRows; ++i)
        rows << QString::fromUtf8(marks[i % 3]) +
                    QString(" cert-%1  — %2 days left  (letsencrypt)  [Ready]").arg(i).arg(i % 90);
    list->addItems(rows);
    list->setGeometry(x, 40, 560, 600);
    list->show();
    return list;
}

// msPerPaint scrolls list by a page before each of its paints and returns the median paint.
double msPerPaint(QListWidget* list) {
    QScrollBar* bar = list->verticalScrollBar();
    std::vector<double> ms;
    for (int i = 0; i < kPaintsPerRound; ++i) {
        bar->setValue((bar->value() + bar->pageStep()) % std::max(1, bar->maximum()));
        QApplication::processEvents();
        const auto start = Clock::now();
        list->viewport()->repaint();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(ms);
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does first: the benchmark measures the allocator the user has.
    base::fixLargeBlockThreshold();
    if (!bench::useBenchDisplay()) return 1;
    QApplication app(argc, argv);
    QListWidget* cached = makeList(0);
    ui::showColourMarks(cached);
    QListWidget* uncached = makeList(0);
    ui::showColourMarks(uncached);
    uncached->setItemDelegate(new Uncached(uncached->itemDelegate(), uncached));
    QListWidget* plain = makeList(0);
    for (int i = 0; i < 20; ++i) QApplication::processEvents();

    bench::printLoad("before");
    const struct {
        const char* name;
        QListWidget* list;
    } lists[] = {{"cached marks", cached},
                 {"marks decoded per row", uncached},
                 {"plain (text-font marks)", plain}};
    std::vector<std::vector<double>> rounds(std::size(lists));
    for (int r = 0; r < kRounds; ++r) {
        for (std::size_t i = 0; i < std::size(lists); ++i) {
            lists[i].list->raise();
            QApplication::processEvents();
            rounds[i].push_back(msPerPaint(lists[i].list));
        }
    }
    std::printf("%d rows, %d rounds of %d paints after a page scroll, 560x600 window\n", kRows,
                kRounds, kPaintsPerRound);
    for (std::size_t i = 0; i < std::size(lists); ++i)
        std::printf("%-26s median paint %.2f ms\n", lists[i].name, median(rounds[i]));
    bench::printLoad("after");
    delete cached;
    delete uncached;
    delete plain;
    bench::stopBenchDisplay();
    return 0;
}
