// An audit entry an action leaves for the window to record.
#pragma once

#include <string>

#include "base/error.h"

namespace ui {

// AuditNote is one entry for uiState::recordAudit: the action, its target and the outcome.
struct AuditNote {
    std::string action, target;
    base::Status err;
};

}  // namespace ui
