// The application-wide rule that a wheel over a combo box or spin box without focus scrolls
// the page instead of changing the value.
#pragma once

class QApplication;

namespace ui {

// installWheelGuard makes every combo box and spin box of the application take focus by a
// click or Tab only (not by the wheel) and pass a wheel it gets without focus on to the widgets
// around it, so the form's scroll area scrolls. Install it before any widget is shown.
void installWheelGuard(QApplication& app);

}  // namespace ui
