// The Operations sub-view Talos Nodes.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::operations::talos {

// buildTalosOpsView builds the view once and returns its top widget.
QWidget* buildTalosOpsView(uiState& ui);

}  // namespace ui::operations::talos
