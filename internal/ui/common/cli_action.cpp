// The common end of the Helm and GitOps views' program runs.
#include "ui/common/cli_action.h"

#include <QPlainTextEdit>
#include <QString>

#include "ui/state/ui_state.h"

namespace ui {

CliRun runCliAction(uiState& ui, QPlainTextEdit* output, const CliAction& action) {
    // A program has its own limit; it is not one of the action's server waits.
    CliRun run = runCli(ui.appCtx, action.program, action.args, action.limit);
    ui.recordAudit(action.auditAction, action.target,
                   run.error ? base::Status(*run.error) : base::ok());
    if (run.error) {
        // The program's own words say more than the exit status; the audit keeps the status.
        ui.setStatusErr(action.failurePrefix, cliFailure(run));
        output->setPlainText(QString::fromStdString(run.output));
    } else if (!action.successText.empty()) {
        output->setPlainText(QString::fromStdString(run.output));
        ui.setStatus(action.successText);
    }
    return run;
}

}  // namespace ui
