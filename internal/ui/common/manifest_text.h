// The one way text reaches the shared manifest editor from the program.
#pragma once

#include <string>

namespace ui {

struct uiState;

// kManifestTooLarge is the status of a text the editor does not take.
inline constexpr const char* kManifestTooLarge =
    "Text not taken: the manifest editor holds at most 16 MiB, as much as a manifest file read";

// loadManifestText puts text into the shared manifest editor, or refuses a text over the
// manifest file limit (16 MiB) with a status saying so and leaves the editor as it was; returns
// whether it loaded. A paste or drop into the editor is held to the same limit.
bool loadManifestText(uiState& ui, const std::string& text);

}  // namespace ui
