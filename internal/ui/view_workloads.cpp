// The Workloads view: resources with status, filter, details and actions.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildWorkloadsView(uiState& ui) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Workloads"));
    layout->addStretch(1);
    ui.workloadsRefresh = [] {};
    return page;
}

}  // namespace ui
