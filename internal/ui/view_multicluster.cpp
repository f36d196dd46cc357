// The Multi-Cluster Sync sub-view: apply one manifest to several clusters.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildMultiClusterSyncView(uiState& ui) {
    (void)ui;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Multi-Cluster Sync"));
    layout->addStretch(1);
    return page;
}

}  // namespace ui
