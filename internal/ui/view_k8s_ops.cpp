// The Kubernetes Resources sub-view: resource operations, apply file and quick-resource forms.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildK8sOpsView(uiState& ui) {
    (void)ui;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Kubernetes Resources"));
    layout->addStretch(1);
    return page;
}

}  // namespace ui
