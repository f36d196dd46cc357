// Timing a text-filter key in a shown list as the user gets it: from the key to the end of the
// list's paint.
#pragma once

#include <algorithm>
#include <chrono>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QObject>

namespace bench {

// FilterKey is what one filter key costs the user: the time from the key to the end of the
// list's paint (to the end of the events it leaves when nothing is painted), and the longest
// stretch in which the event loop could not run, the paint and any layout left after it
// included.
struct FilterKey {
    double painted = 0;
    double frozen = 0;
    int topRow = -2;  // the row at the top of the painted list; -2 when it was not painted
};

// FilterKeyTimer, installed on the application, notes when the list's paint has reached the
// screen: the first event other than a paint that the application sees after the paint event of
// the watched viewport (the window's other paints and its flush come between). It also notes the
// row at the top of the list as it was painted, so that a paint of a list not laid out (no rows)
// cannot pass for a fast one.
class FilterKeyTimer final : public QObject {
  public:
    using Clock = std::chrono::steady_clock;

    explicit FilterKeyTimer(QListWidget* list) : m_list(list) {}

    // key sends the press and release of key (with text) to w and runs the event loop until the
    // events they leave are done.
    FilterKey key(QWidget* w, int key, const QString& text) {
        FilterKey out;
        m_ended = m_inPaint = false;
        const auto start = Clock::now();
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(type, key, Qt::NoModifier, text);
            auto before = Clock::now();
            QApplication::sendEvent(w, &e);
            out.frozen = std::max(out.frozen, msSince(before));
            for (int i = 0; i < 3; ++i) {
                before = Clock::now();
                QApplication::processEvents();
                if (m_inPaint) end();  // the paint was the turn's last event
                out.frozen = std::max(out.frozen, msSince(before));
            }
        }
        out.topRow = m_ended ? m_topRow : -2;
        out.painted = m_ended ? ms(start, m_at) : msSince(start);
        return out;
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        if (m_inPaint && e->type() != QEvent::Paint) end();
        if (o == m_list->viewport() && e->type() == QEvent::Paint && !m_ended) {
            m_inPaint = true;
            m_topRow = m_list->indexAt(QPoint(4, 4)).row();
        }
        return QObject::eventFilter(o, e);
    }

  private:
    static double ms(Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    }
    static double msSince(Clock::time_point t) { return ms(t, Clock::now()); }

    void end() {
        m_inPaint = false;
        m_ended = true;
        m_at = Clock::now();
    }

    QListWidget* m_list;
    bool m_inPaint = false;
    bool m_ended = false;
    int m_topRow = -1;
    Clock::time_point m_at;
};

}  // namespace bench
