// The one way text reaches the shared manifest editor from the program.
#include "ui/common/manifest_text.h"

#include <QPlainTextEdit>
#include <QString>

#include "base/regular_file.h"
#include "ui/state/ui_state.h"

namespace ui {

bool loadManifestText(uiState& ui, const std::string& text) {
    if (text.size() > base::kConfigFileLimit) {
        ui.setStatus(kManifestTooLarge);
        return false;
    }
    ui.manifestEditor->setPlainText(QString::fromStdString(text));
    return true;
}

}  // namespace ui
