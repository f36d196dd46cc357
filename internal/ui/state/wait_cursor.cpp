// The wait cursor: one application-wide event filter for input handlers, a guard for the rest.
#include "ui/state/wait_cursor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "ui/state/action.h"

namespace ui {

namespace {

int g_depth = 0;

void beginWait() {
    if (g_depth++ == 0) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void endWait() {
    if (g_depth > 0 && --g_depth == 0) QGuiApplication::restoreOverrideCursor();
}

// startsHandler reports whether the event can run a handler: typing a character cannot.
bool startsHandler(const QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Shortcut:
            return true;
        case QEvent::KeyPress: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            const bool typing = (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier &&
                                !key->text().isEmpty() && key->text().at(0).isPrint() &&
                                key->key() != Qt::Key_Space;
            return !typing;
        }
        default:
            return false;
    }
}

class WaitCursorFilter;
WaitCursorFilter* g_filter = nullptr;

class WaitCursorFilter final : public QObject {
  public:
    WaitCursorFilter(QObject* parent, uiState& ui) : QObject(parent), m_ui(ui) { g_filter = this; }
    ~WaitCursorFilter() override {
        if (g_filter == this) g_filter = nullptr;
        if (m_pending) {
            endAction(m_ui);
            endWait();
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (startsHandler(event)) hold();
        return QObject::eventFilter(watched, event);
    }

    // hold shows the wait cursor and keeps an action open until the event loop runs again.
    void hold() {
        if (m_pending) return;
        m_pending = true;
        beginWait();
        beginAction(m_ui);
        // A zero timer runs when the event loop gets control again: after the handler, or
        // inside a modal question it opens.
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            endAction(m_ui);
            endWait();
        });
    }

  private:
    uiState& m_ui;
    bool m_pending = false;
};

}  // namespace

WaitCursor::WaitCursor() {
    beginWait();
}

WaitCursor::~WaitCursor() {
    endWait();
}

void installWaitCursor(QApplication& app, QObject* owner, uiState& ui) {
    app.installEventFilter(new WaitCursorFilter(owner, ui));
}

void continueHandler() {
    if (g_filter) g_filter->hold();
}

}  // namespace ui
