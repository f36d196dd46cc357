// The Insights view: resource findings and scheduling issues.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::insights {

// buildInsightsView builds the view once and returns its top widget.
QWidget* buildInsightsView(uiState& ui);

}  // namespace ui::insights
