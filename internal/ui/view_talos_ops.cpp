// The Talos Nodes sub-view: node health, version, power, upgrade and machine configuration.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildTalosOpsView(uiState& ui) {
    (void)ui;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Talos Nodes"));
    layout->addStretch(1);
    return page;
}

}  // namespace ui
