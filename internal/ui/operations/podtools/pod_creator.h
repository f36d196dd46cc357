// The advanced pod creator of Pod Tools: a form that previews or applies a Pod or a Deployment.
#pragma once

class QLineEdit;
class QWidget;

namespace ui {
struct uiState;
}

namespace ui::operations::podtools {

// buildPodCreator builds the creator's form and buttons; *imageField receives its "Image" field,
// which Quick Apply of Pod Tools also reads.
QWidget* buildPodCreator(uiState& ui, QLineEdit** imageField);

}  // namespace ui::operations::podtools
