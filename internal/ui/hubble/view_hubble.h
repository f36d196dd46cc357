// The Hubble view: network flows.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::hubble {

// buildHubbleView builds the view once and returns its top widget.
QWidget* buildHubbleView(uiState& ui);

}  // namespace ui::hubble
