// The Operations sub-view Kubernetes Resources, with the quick-resource forms.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::operations::k8s {

// buildK8sOpsView builds the view once and returns its top widget.
QWidget* buildK8sOpsView(uiState& ui);

}  // namespace ui::operations::k8s
