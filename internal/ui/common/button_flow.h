// A layout that wraps its buttons into rows instead of widening its parent.
#pragma once

class QLayout;

namespace ui {

// newButtonFlow makes a layout that lays its widgets out left to right in their order, spacing
// pixels apart, and starts a new row where the width runs out, so a narrow details pane shows
// every button without scrolling sideways.
QLayout* newButtonFlow(int spacing);

}  // namespace ui
