// The Plugins view: the registered plugins and their actions.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {

QWidget* buildPluginsView(uiState& ui) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Plugins"));
    layout->addStretch(1);
    ui.pluginsRefresh = [] {};
    return page;
}

}  // namespace ui
