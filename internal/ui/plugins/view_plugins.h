// The Plugins view: the registered plugins and their actions.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::plugins {

// buildPluginsView builds the view once and returns its top widget.
QWidget* buildPluginsView(uiState& ui);

}  // namespace ui::plugins
