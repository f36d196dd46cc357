// The window every modeless dialog of the desktop opens in.
#include "ui/common/modeless_dialog.h"

#include <QDialog>
#include <QMainWindow>
#include <QString>

#include "ui/state/ui_state.h"

namespace ui {

QDialog* newModelessDialog(uiState& ui, const QString& objectName, const QString& title, int width,
                           int height) {
    auto* dialog = new QDialog;
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Opened while no window is active, a dialog without a parent is nobody's transient and
    // would count as a window of its own: closing the main window must still quit.
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    if (ui.win) QObject::connect(ui.win, &QObject::destroyed, dialog, [dialog] { delete dialog; });
    dialog->setWindowTitle(title);
    dialog->resize(width, height);
    return dialog;
}

}  // namespace ui
