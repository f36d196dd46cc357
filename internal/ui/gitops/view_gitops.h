// The GitOps view: Argo CD applications.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::gitops {

// buildGitOpsView builds the view once and returns its top widget.
QWidget* buildGitOpsView(uiState& ui);

}  // namespace ui::gitops
