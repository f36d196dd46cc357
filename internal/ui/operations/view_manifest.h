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

}  // namespace ui::operations
