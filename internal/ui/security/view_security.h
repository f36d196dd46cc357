// The Security view: security resources and certificate expiry.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::security {

// buildSecurityView builds the view once and returns its top widget.
QWidget* buildSecurityView(uiState& ui);

}  // namespace ui::security
