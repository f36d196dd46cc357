// The action budget: one deadline on the shared context while an action is open.
#include "ui/state/action.h"

#include "core/app.h"
#include "ui/state/ui_state.h"

namespace ui {

void beginAction(uiState& ui) {
    if (ui.actionDepth++ > 0) return;
    auto [ctx, release] = base::withTimeout(ui.appCtx, ui.app->ActionLimit);
    ui.ctx = std::move(ctx);
    ui.actionRelease = std::move(release);
}

void endAction(uiState& ui) {
    if (ui.actionDepth == 0 || --ui.actionDepth > 0) return;
    ui.ctx = ui.appCtx;
    if (auto release = std::exchange(ui.actionRelease, nullptr)) release();
}

}  // namespace ui
