// The Cluster view: health summary, cost, nodes, namespaces and Longhorn volumes.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::cluster {

// buildClusterView builds the view once and returns its top widget.
QWidget* buildClusterView(uiState& ui);

}  // namespace ui::cluster
