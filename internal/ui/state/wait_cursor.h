// The wait cursor shown while the GUI thread runs a handler that may block on a call, and the
// action that handler runs as.
#pragma once

class QApplication;
class QObject;

namespace ui {

struct uiState;

// WaitCursor shows the wait cursor for its lifetime; nested ones leave it to the outermost.
class WaitCursor final {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// installWaitCursor shows the wait cursor from each input that can start a handler (a click, a
// key other than plain typing, a shortcut) until the event loop runs again,
// so a handler that waits on a call shows it for the whole wait; the same span is one action of
// ui (its budget for the servers, ui/state/action.h), shared by the events inside it. It ends
// with owner.
void installWaitCursor(QApplication& app, QObject* owner, uiState& ui);

// continueHandler is for a handler going on after a modal question, menu or file dialog it
// opened: the answer starts a new span of the wait cursor and a new action (the event loop ran
// inside the question and ended the old ones), so the time spent answering costs no budget.
void continueHandler();

}  // namespace ui
