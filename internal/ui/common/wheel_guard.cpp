// The application-wide rule that a wheel over a combo box or spin box without focus scrolls
// the page instead of changing the value.
#include "ui/common/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QWheelEvent>

namespace ui {
namespace {

// valueBox is the combo box or spin box that w is, or whose own field w is; else null.
QWidget* valueBox(QObject* obj) {
    auto* w = qobject_cast<QWidget*>(obj);
    for (int depth = 0; w && depth < 2 && !w->isWindow(); ++depth, w = w->parentWidget())
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) return w;
    return nullptr;
}

// WheelGuard is the application's event filter for the rule.
class WheelGuard final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() == QEvent::Polish) {
            // A wheel that passes over the box would otherwise give it focus, and then the value.
            if (auto* w = qobject_cast<QWidget*>(obj);
                w && w->focusPolicy() == Qt::WheelFocus && valueBox(obj) == w)
                w->setFocusPolicy(Qt::StrongFocus);
        } else if (e->type() == QEvent::Wheel) {
            QWidget* box = valueBox(obj);
            if (!box || box->hasFocus()) return false;
            if (QAbstractScrollArea* area = enclosingScrollArea(box))
                scroll(area, *static_cast<QWheelEvent*>(e));
            else
                e->ignore();  // taken but ignored: Qt offers it to the parents
            return true;
        }
        return false;
    }

  private:
    static QAbstractScrollArea* enclosingScrollArea(QWidget* w) {
        for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) return area;
        return nullptr;
    }

    // scroll hands the wheel to the area's viewport, where the area scrolls by it.
    static void scroll(QAbstractScrollArea* area, const QWheelEvent& wheel) {
        QWidget* viewport = area->viewport();
        QWheelEvent forwarded(viewport->mapFromGlobal(wheel.globalPosition()),
                              wheel.globalPosition(), wheel.pixelDelta(), wheel.angleDelta(),
                              wheel.buttons(), wheel.modifiers(), wheel.phase(), wheel.inverted(),
                              wheel.source());
        QCoreApplication::sendEvent(viewport, &forwarded);
    }
};

}  // namespace

void installWheelGuard(QApplication& app) {
    // Once per application, however many windows are built on it.
    if (app.findChild<WheelGuard*>("ui.wheelGuard", Qt::FindDirectChildrenOnly)) return;
    auto* guard = new WheelGuard(&app);
    guard->setObjectName("ui.wheelGuard");
    app.installEventFilter(guard);
}

}  // namespace ui
