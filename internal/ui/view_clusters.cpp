// The Clusters view: profiles, the active cluster, the health dashboard and configuration transfer.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildClustersView(uiState& ui) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Clusters"));
    layout->addStretch(1);
    ui.clustersRefresh = [] {};
    return page;
}

}  // namespace ui
