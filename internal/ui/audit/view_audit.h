// The Audit view: the audit log with filters, presets, summary and trend.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::audit {

// buildAuditView builds the view once and returns its top widget.
QWidget* buildAuditView(uiState& ui);

}  // namespace ui::audit
