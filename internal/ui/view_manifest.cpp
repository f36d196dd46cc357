// The Manifest Editor sub-view: apply and server-side dry run of the shared editor.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildManifestView(uiState& ui) {
    (void)ui;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Manifest Editor"));
    layout->addStretch(1);
    return page;
}

}  // namespace ui
