// The RBAC view: role bindings.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::rbac {

// buildRBACView builds the view once and returns its top widget.
QWidget* buildRBACView(uiState& ui);

}  // namespace ui::rbac
