// The global search dialog and the jump from a result to the view that lists it.
#pragma once

#include <string>

namespace ui {
struct uiState;
}

namespace ui::shell {

// openSearchDialog opens the global search dialog without blocking.
void openSearchDialog(uiState& ui);
// navigateToResource shows the view that lists kind and runs its refresh.
void navigateToResource(uiState& ui, const std::string& kind, const std::string& name);

}  // namespace ui::shell
