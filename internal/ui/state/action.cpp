// The action budget: one deadline on the shared context while an action is open.
#include "ui/state/action.h"

#include "core/app.h"
#include "ui/state/ui_state.h"

namespace ui {

void beginAction(uiState& ui) {
    if (ui.actionDepth++ > 0) return;
    auto [ctx, release] = base::withTimeout(ui.appCtx, ui.app->ActionLimit);
    // The action's calls share what they learn of a server (its discovery) until it ends.
    ui.ctx = core::App::ActionContext(ctx);
    ui.actionRelease = std::move(release);
}

void endAction(uiState& ui) {
    if (ui.actionDepth == 0 || --ui.actionDepth > 0) return;
    ui.ctx = ui.appCtx;
    if (auto release = std::exchange(ui.actionRelease, nullptr)) release();
}

}  // namespace ui
