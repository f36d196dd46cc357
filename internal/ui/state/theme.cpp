// The application-wide theme: the fixed dark style sheet and switching it on and off.
#include "ui/state/theme.h"

#include <QApplication>

namespace ui {

// After the fifteen base rules: disabled buttons drawn dim, a light face for the destructive
// buttons (kDestructiveProperty), and a yellow edge on the focused button (the sheet's own
// borders hid the style's focus frame). Their own red text sheet outranks any application rule,
// so the face is what can change: #c00000 on #f5dede is 5.1:1 (on the blue face it was 1.01:1),
// on the hover face 5.7:1.
const char* darkStyleSheet() {
    return R"(
QMainWindow, QWidget { background-color: #1e1e1e; color: #d4d4d4; }
QListWidget { background-color: #252526; color: #d4d4d4; border: 1px solid #3c3c3c; }
QListWidget::item:selected { background-color: #094771; color: white; }
QLineEdit, QPlainTextEdit, QComboBox { background-color: #3c3c3c; color: #d4d4d4; border: 1px solid #555555; }
QPushButton { background-color: #0e639c; color: white; border: 1px solid #0e639c; padding: 4px 12px; }
QPushButton:hover { background-color: #1177bb; }
QGroupBox { color: #d4d4d4; border: 1px solid #3c3c3c; margin-top: 8px; }
QToolBar { background-color: #2d2d30; border: none; }
QStatusBar { background-color: #2d2d30; color: #d4d4d4; }
QSplitter::handle { background-color: #3c3c3c; }
QMenu { background-color: #2d2d30; color: #d4d4d4; border: 1px solid #3c3c3c; }
QMenu::item:selected { background-color: #094771; }
QLabel { color: #d4d4d4; }
QTextEdit, QPlainTextEdit { background-color: #1e1e1e; color: #d4d4d4; }
QScrollBar:vertical, QScrollBar:horizontal { background-color: #2d2d30; }
QPushButton:disabled { background-color: #3a3a3a; color: #7a7a7a; border: 1px solid #4a4a4a; }
QPushButton[destructive="true"] { background-color: #f5dede; border: 1px solid #f5dede; }
QPushButton[destructive="true"]:hover { background-color: #ffebeb; }
QPushButton[destructive="true"]:disabled { background-color: #4a3f3f; border: 1px solid #4a3f3f; }
QPushButton:focus, QPushButton[destructive="true"]:focus, QToolButton:focus { border: 1px solid #ffcc00; }
)";
}

void applyTheme(bool dark, QApplication* app) {
    if (!app) return;
    app->setStyleSheet(dark ? darkStyleSheet() : "");
}

}  // namespace ui
