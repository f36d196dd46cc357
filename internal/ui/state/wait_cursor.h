// The wait cursor shown while the GUI thread runs a handler that may block on a call.
#pragma once

class QApplication;
class QObject;

namespace ui {

// WaitCursor shows the wait cursor for its lifetime; nested ones leave it to the outermost.
class WaitCursor final {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// installWaitCursor shows the wait cursor from each input that can start a handler (a click, a
// key other than plain typing, a shortcut) until the event loop runs again, so a handler that
// waits on a call shows it for the whole wait. It ends with owner.
void installWaitCursor(QApplication& app, QObject* owner);

}  // namespace ui
