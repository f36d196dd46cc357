// The Operations view: the frame that holds the five sub-views.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::operations {

// buildOperationsView builds the view once and returns its top widget.
QWidget* buildOperationsView(uiState& ui);

}  // namespace ui::operations
