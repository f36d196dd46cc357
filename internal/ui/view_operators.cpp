// The Operators view: custom resource definitions and their instances.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildOperatorsView(uiState& ui) {
    (void)ui;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Operators"));
    layout->addStretch(1);
    return page;
}

}  // namespace ui
