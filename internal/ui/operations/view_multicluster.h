// The Operations sub-view Multi-Cluster Sync.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::operations {

// buildMultiClusterSyncView builds the view once and returns its top widget.
QWidget* buildMultiClusterSyncView(uiState& ui);

}  // namespace ui::operations
