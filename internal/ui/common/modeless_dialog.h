// The window every modeless dialog of the desktop opens in, owned the same way for each.
#pragma once

class QDialog;
class QString;

namespace ui {

struct uiState;

// newModelessDialog is a window of its own (no parent) named objectName, titled title and sized
// width x height. It is deleted when it closes; it never keeps the program running by itself,
// and it goes with the main window, whose state its handlers use. The caller fills and shows it.
QDialog* newModelessDialog(uiState& ui, const QString& objectName, const QString& title, int width,
                           int height);

}  // namespace ui
