// The Clusters view: profiles, the multi-cluster dashboard, configuration export and import.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::clusters {

// buildClustersView builds the view once and returns its top widget.
QWidget* buildClustersView(uiState& ui);

}  // namespace ui::clusters
