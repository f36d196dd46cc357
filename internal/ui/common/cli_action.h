// How a helm or argocd action of a view ends: audit entry, output box and status text.
#pragma once

#include <string>
#include <vector>

#include "ui/common/cli_runner.h"

class QPlainTextEdit;

namespace ui {

struct uiState;

// CliAction is one audited run of a program and the texts that report it.
struct CliAction {
    std::string program;
    std::vector<std::string> args;
    std::string auditAction;
    std::string target;
    std::string failurePrefix;
    std::string successText;  // empty: the caller reports success itself
    CliLimit limit = CliLimit::Read;
};

// runCliAction runs the program, records the audit entry with the run's error right after it,
// and on failure shows "<prefix>: " and cliFailure, and the raw output in output. On success
// with a success text it puts the raw output into output and shows the text. Returns the run.
CliRun runCliAction(uiState& ui, QPlainTextEdit* output, const CliAction& action);

}  // namespace ui
