// auditedRead: the step shared by the views whose loads the audit log records against the active
// cluster (RBAC, Operators, both Insights analyses, certificates): audit entry for success and
// failure alike, then the failure status.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "ui/state/ui_state.h"

namespace ui {

// auditedRead records action with the active cluster id (read now) as target and the result's
// error; on failure it shows "<failPrefix>: <error>" and returns nothing, else the value.
template <typename T>
std::optional<T> auditedRead(uiState& ui, const std::string& action, const std::string& failPrefix,
                             base::Result<T> result) {
    ui.recordAudit(action, ui.activeCluster(), base::statusOf(result));
    if (!result) {
        ui.setStatusErr(failPrefix, result.error());
        return std::nullopt;
    }
    return std::move(*result);
}

}  // namespace ui
