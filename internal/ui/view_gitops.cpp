// The GitOps view: Argo CD applications with get, sync and refresh.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildGitOpsView(uiState& ui) {
    (void)ui;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("GitOps"));
    layout->addStretch(1);
    return page;
}

}  // namespace ui
