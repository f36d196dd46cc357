// The Helm view: releases, repositories and charts.
#pragma once

class QWidget;

namespace ui {
struct uiState;
}

namespace ui::helm {

// buildHelmView builds the view once and returns its top widget.
QWidget* buildHelmView(uiState& ui);

}  // namespace ui::helm
