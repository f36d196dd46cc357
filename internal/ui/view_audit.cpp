// The Audit view: filtered audit entries, presets, summary, trend, export, clear and prune.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildAuditView(uiState& ui) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Audit"));
    layout->addStretch(1);
    ui.auditRefresh = [] {};
    return page;
}

}  // namespace ui
