// The Workloads view: resources with status, filter, details and actions.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::workloads {

// buildWorkloadsView builds the view once and returns its top widget.
QWidget* buildWorkloadsView(uiState& ui);

}  // namespace ui::workloads
