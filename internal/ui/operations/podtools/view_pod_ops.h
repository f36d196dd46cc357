// The Operations sub-view Pod Tools: logs, streams, exec and port forward.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::operations::podtools {

// buildPodOpsView builds the view once and returns its top widget.
QWidget* buildPodOpsView(uiState& ui);

}  // namespace ui::operations::podtools
