// The Pod Tools sub-view: containers, logs, live streams, exec, events and port forward.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildPodOpsView(uiState& ui) {
    (void)ui;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Pod Tools"));
    layout->addStretch(1);
    return page;
}

}  // namespace ui
