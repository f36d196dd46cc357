// A layout that wraps its buttons into rows instead of widening its parent.
#pragma once

#include <initializer_list>

class QLayout;
class QWidget;

namespace ui {

// newButtonFlow makes a layout that lays its widgets out left to right in their order, spacing
// pixels apart, and starts a new row where the width runs out, so a narrow details pane shows
// every button without scrolling sideways.
QLayout* newButtonFlow(int spacing);

// buttonFlow is newButtonFlow(6) holding the widgets in their order: a row of buttons (and a
// field) that wraps instead of being cut or scrolled sideways where the window is narrow.
QLayout* buttonFlow(std::initializer_list<QWidget*> widgets);

}  // namespace ui
