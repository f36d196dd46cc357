// The Cluster view: health, cost, nodes, namespaces and Longhorn volumes.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildClusterView(uiState& ui) {
    (void)ui;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Cluster"));
    layout->addStretch(1);
    return page;
}

}  // namespace ui
