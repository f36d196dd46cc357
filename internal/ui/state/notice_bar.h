// The bar above the views that holds a notice the user must not miss until their next action.
#pragma once

class QStatusBar;
class QWidget;

namespace ui {

struct uiState;

// newNoticeBar makes the hidden bar (a word-wrapping label, "shell.notice") that
// uiState::showNotice fills; sets ui.notice. The bar hides again when the status bar shows any
// other text, which the next action does.
QWidget* newNoticeBar(uiState& ui, QStatusBar* status);

}  // namespace ui
