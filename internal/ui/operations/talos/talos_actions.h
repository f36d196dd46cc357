// The Talos Nodes actions as one table, and the widget-free run of one action over App.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "ui/common/audit_note.h"

namespace core {
class App;
}

namespace ui::operations::talos {

// TalosInputs are the sub-view's fields as read at the click: texts trimmed, flags parsed.
struct TalosInputs {
    std::string node, nodeB, image, path;
    bool upgradeOverride = false;
    bool applyOverride = false;
    bool noReboot = false;
    std::vector<std::string> selected;  // the batch list's selected nodes
};

// TalosField names one required input of an action.
enum class TalosField { Node, NodeB, Image, Path, Selection };

// TalosNeed is a group of required inputs and the guard text shown when one of them is empty.
struct TalosNeed {
    std::vector<TalosField> fields;
    std::string guard;
};

// TalosReply is what a successful App call gave: its text and, for lists, the item count.
struct TalosReply {
    std::string text;
    size_t count = 0;
};

// TalosAction is one button of the sub-view and everything its click does.
struct TalosAction {
    std::string label;
    std::string tooltip;
    bool destructive = false;                                     // red button
    std::vector<TalosNeed> needs;                                 // checked in order
    std::function<std::string(const TalosInputs&)> confirmation;  // null: not confirmed
    std::string cancelText;
    std::function<base::Result<TalosReply>(core::App&, const base::Context&, const TalosInputs&)>
        call;
    std::string auditAction;
    // auditTarget gets the inputs and the active cluster id read after the call.
    std::function<std::string(const TalosInputs&, const std::string& cluster)> auditTarget;
    std::function<std::optional<std::string>(const TalosReply&)> output;  // null: no output
    std::function<std::string(const TalosReply&)> success;
    std::string failurePrefix;
    bool errorToOutput = false;
};

// talosActions returns every action of the sub-view in button order: the node and cluster
// actions of the groups Info to "Metrics & Diff", then Batch Reboot and Batch Upgrade.
const std::vector<TalosAction>& talosActions();

// findTalosAction returns the action with the label, or null.
const TalosAction* findTalosAction(const std::string& label);

// TalosEffects is what one run leaves for the window: the status text (with error set, the
// failure prefix shown before it), the new text of the Operations output (none: unchanged) and
// the audit entry (none: not recorded).
struct TalosEffects {
    std::string status;
    std::optional<base::Error> error;
    std::optional<std::string> output;
    std::optional<AuditNote> audit;
};

// runTalosAction checks the needs, asks confirm when the action is confirmed, makes the App call
// and returns the effects; the call is made only when the guards and the question pass.
TalosEffects runTalosAction(const TalosAction& action, const TalosInputs& in, core::App& app,
                            const base::Context& ctx,
                            const std::function<bool(const std::string&)>& confirm,
                            const std::function<std::string()>& activeCluster);

// talosFlag is true exactly when the trimmed text equals "true" ignoring letter case.
bool talosFlag(const std::string& text);

// DefaultInstallerImage is the Image field's preset.
inline constexpr const char* DefaultInstallerImage = "ghcr.io/siderolabs/installer:v1.13.2";

}  // namespace ui::operations::talos
