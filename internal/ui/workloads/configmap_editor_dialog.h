// The config-map and secret data editor: a modeless dialog of key-value rows written back whole.
#pragma once

#include <string>

namespace ui {
struct uiState;
}

namespace ui::workloads {

// openResourceDataEditor loads the data of one ConfigMap or Secret (resource "configmaps:ns") and
// shows the editor without waiting for it; a failed load shows "Failed to load resource data"
// in the status bar and opens nothing. Secret values start masked.
void openResourceDataEditor(uiState& ui, const std::string& resource, const std::string& name,
                            bool isSecret);

}  // namespace ui::workloads
