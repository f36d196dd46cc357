// A watcher of a widget's paints, for benchmarks that time to what the user sees.
#pragma once

#include <QEvent>
#include <QObject>

namespace bench {

// PaintWatch, installed as an event filter, notes that the widget was painted.
class PaintWatch final : public QObject {
  public:
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(o, e);
    }
};

}  // namespace bench
