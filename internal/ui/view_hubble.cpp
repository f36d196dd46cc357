// The Hubble view: network flows with verdicts and a summary.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildHubbleView(uiState& ui) {
    (void)ui;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Hubble"));
    layout->addStretch(1);
    return page;
}

}  // namespace ui
