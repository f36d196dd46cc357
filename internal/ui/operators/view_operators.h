// The Operators view: custom resource definitions.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::operators {

// buildOperatorsView builds the view once and returns its top widget.
QWidget* buildOperatorsView(uiState& ui);

}  // namespace ui::operators
