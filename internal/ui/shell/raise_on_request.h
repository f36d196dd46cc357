// Showing the window when a second start on the same configuration asks for it.
#pragma once

class QWidget;

namespace core {
class App;
}

namespace ui::shell {

// raiseOnRequest makes win come forward (restored when minimized, raised and activated) each
// time a second start on app's configuration directory asks for it; the socket lives as long
// as win. False when the socket cannot be made (the window then simply hears nothing).
bool raiseOnRequest(QWidget& win, const core::App& app);

}  // namespace ui::shell
