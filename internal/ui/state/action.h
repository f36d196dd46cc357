// One budget of server waits per user action: a click, key, shortcut, timer tick or first show.
#pragma once

namespace ui {

struct uiState;

// beginAction opens an action on ui. The outermost sets ui.ctx to a child of ui.appCtx that
// ends once the App's ActionLimit has passed, so every call its handler makes shares that
// budget and the calls after it is spent fail at once; inner ones (events inside one handler)
// share it.
void beginAction(uiState& ui);
// endAction closes one action; the outermost's end releases the budget and puts ui.appCtx back.
void endAction(uiState& ui);

// ActionScope is one action for a block: a timer tick, a view's first show.
class ActionScope final {
  public:
    explicit ActionScope(uiState& ui) : m_ui(ui) { beginAction(m_ui); }
    ~ActionScope() { endAction(m_ui); }
    ActionScope(const ActionScope&) = delete;
    ActionScope& operator=(const ActionScope&) = delete;

  private:
    uiState& m_ui;
};

}  // namespace ui
