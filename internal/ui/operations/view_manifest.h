// The Operations sub-view Manifest Editor.
#pragma once

#include <string>

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::operations {

// buildManifestView builds the view once and returns its top widget.
QWidget* buildManifestView(uiState& ui);

// loadManifestText puts text into the shared manifest editor, or refuses a text over the
// manifest file limit (16 MiB) with a status saying so and leaves the editor as it was; returns
// whether it loaded. A paste or drop into the editor is held to the same limit.
bool loadManifestText(uiState& ui, const std::string& text);

}  // namespace ui::operations
