// The Events view: cluster events with a filter and auto-refresh.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::events {

// buildEventsView builds the view once and returns its top widget.
QWidget* buildEventsView(uiState& ui);

}  // namespace ui::events
