// The Operations view: the sub-view selector, the five sub-view pages and the shared output box.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildOperationsView(uiState& ui) {
    (void)ui;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Operations"));
    layout->addStretch(1);
    return page;
}

}  // namespace ui
