// The Security view: security resources, certificate expiry and their actions.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildSecurityView(uiState& ui) {
    (void)ui;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Security"));
    layout->addStretch(1);
    return page;
}

}  // namespace ui
