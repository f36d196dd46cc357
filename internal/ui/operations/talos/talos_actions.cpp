// The Talos Nodes actions as one table, and the widget-free run of one action over App.
#include "ui/operations/talos/talos_actions.h"

#include <fmt/format.h>

#include "base/textfmt.h"
#include "core/app.h"

namespace ui::operations::talos {
namespace {

using In = TalosInputs;
using Reply = base::Result<TalosReply>;

// Moves the text out of its own by-value copy of the result, so the dereference has to come after
// the error check. The count stays 0 because a text read has no items to count.
Reply fromText(base::Result<std::string> r) {
    if (!r) return r.error();
    return TalosReply{std::move(*r), 0};
}

// Gives calls that return no text the same reply type as reads, so one runner can handle both.
// Success becomes an empty text with count 0, which is why such actions use a fixed success text
// and set no output.
Reply fromStatus(const base::Status& st) {
    if (!st) return st.error();
    return TalosReply{};
}

// Ignores the reply and returns the same text each time. The closure owns its copy of the string,
// so the action can outlive the builder's arguments.
std::function<std::string(const TalosReply&)> fixed(std::string text) {
    return [text = std::move(text)](const TalosReply&) { return text; };
}

// The returned optional is always set, so an action using this replaces the output text even when
// the prefix and the reply text are both empty. Leaving `output` null is the way to keep the old
// text.
std::function<std::optional<std::string>(const TalosReply&)> prefixed(std::string prefix) {
    return [prefix = std::move(prefix)](const TalosReply& r) -> std::optional<std::string> {
        return prefix + r.text;
    };
}

// The three target functions share one signature so that any of them fits `auditTarget`; each
// ignores the argument it has no use for.
std::string nodeTarget(const In& in, const std::string&) {
    return in.node;
}
std::string clusterTarget(const In&, const std::string& cluster) {
    return cluster;
}
// Names the whole batch in one audit entry: with n1 and n2 selected the target is "n1,n2".
std::string selectionTarget(const In& in, const std::string&) {
    return base::join(in.selected, ",");
}

// A node action with no result text: guard, optional question, call, fixed success text.
TalosAction nodeCommand(std::string label, std::string tooltip, std::string guard,
                        std::string question, std::string cancel,
                        base::Status (core::App::*op)(const base::Context&, const std::string&),
                        std::string audit, std::string success, std::string failure) {
    TalosAction a;
    a.label = std::move(label);
    a.tooltip = std::move(tooltip);
    // One need with one field: an empty node stops the run with this guard before the question is
    // built, so the question never shows a blank name.
    a.needs = {{{TalosField::Node}, std::move(guard)}};
    // An empty question leaves `confirmation` null, and the runner then makes the call without
    // asking. The question must end in a space, since the node is appended directly: "Reboot Talos
    // node " with node n1 gives "Reboot Talos node n1?".
    if (!question.empty())
        a.confirmation = [question = std::move(question)](const In& in) {
            return question + in.node + "?";
        };
    a.cancelText = std::move(cancel);
    // Captures the member pointer by value and applies it to the app passed at run time, so the
    // table holds no reference to an App. `output` stays unset, which leaves the output text as it
    // was.
    a.call = [op](core::App& app, const base::Context& ctx, const In& in) {
        return fromStatus((app.*op)(ctx, in.node));
    };
    a.auditAction = std::move(audit);
    a.auditTarget = nodeTarget;
    a.success = fixed(std::move(success));
    a.failurePrefix = std::move(failure);
    return a;
}

// A node read: guard, call, its text into the output.
TalosAction nodeRead(std::string label, std::string tooltip, std::string guard,
                     base::Result<std::string> (core::App::*op)(const base::Context&,
                                                                const std::string&),
                     std::string audit, std::string outputPrefix, std::string success,
                     std::string failure, bool errorToOutput) {
    // Sets neither `confirmation` nor `cancelText`, so a read goes from the node guard straight to
    // the call.
    TalosAction a;
    a.label = std::move(label);
    a.tooltip = std::move(tooltip);
    a.needs = {{{TalosField::Node}, std::move(guard)}};
    a.call = [op](core::App& app, const base::Context& ctx, const In& in) {
        return fromText((app.*op)(ctx, in.node));
    };
    a.auditAction = std::move(audit);
    a.auditTarget = nodeTarget;
    a.output = prefixed(std::move(outputPrefix));
    a.success = fixed(std::move(success));
    a.failurePrefix = std::move(failure);
    // When true, a failed read also replaces the output with the error text; when false, the
    // earlier output stays and the failure shows in the status alone.
    a.errorToOutput = errorToOutput;
    return a;
}

// The order of the pushes is the order of the table. Labels must stay unique, because
// findTalosAction returns the first match and the view keys its buttons by label.
std::vector<TalosAction> buildTable() {
    std::vector<TalosAction> t;

    TalosAction health;
    health.label = "Health";
    health.tooltip = "Check Talos cluster health";
    // Needs no input field, so `needs` stays empty and the runner goes straight to the call; the
    // audit entry names the active cluster instead of a node.
    health.call = [](core::App& app, const base::Context& ctx, const In&) {
        return fromText(app.TalosHealth(ctx));
    };
    health.auditAction = "ui.talos.health";
    health.auditTarget = clusterTarget;
    health.output = prefixed("Talos health: ");
    // The status carries what the service found, so a degraded cluster never reads as OK.
    health.success = [](const TalosReply& r) { return "Talos health: " + r.text; };
    health.failurePrefix = "Talos health failed";
    t.push_back(std::move(health));

    TalosAction nodes;
    nodes.label = "Nodes";
    nodes.tooltip = "List Talos nodes";
    // The explicit return type is required: the lambda returns an error on one path and a
    // TalosReply on the other, and deduction would reject the two types.
    nodes.call = [](core::App& app, const base::Context& ctx, const In&) -> Reply {
        auto r = app.TalosNodes(ctx);
        if (!r) return r.error();
        // Carries the list twice: joined by newlines for the output and as a number for the
        // status. Two nodes give two output lines and "Found 2 nodes".
        return TalosReply{base::join(*r, "\n"), r->size()};
    };
    nodes.auditAction = "ui.talos.nodes";
    nodes.auditTarget = clusterTarget;
    nodes.output = prefixed("");
    nodes.success = [](const TalosReply& r) { return fmt::format("Found {} nodes", r.count); };
    nodes.failurePrefix = "Talos node list failed";
    t.push_back(std::move(nodes));

    t.push_back(nodeRead("Version", "Get Talos version for the selected node",
                         "Set node for version", &core::App::TalosNodeVersion, "ui.talos.version",
                         "Talos version: ", "Version fetched", "Version failed", false));

    t.push_back(nodeCommand("Reboot", "Reboot the selected node (requires confirmation)",
                            "Set node for reboot", "Reboot Talos node ", "Talos reboot cancelled",
                            &core::App::TalosReboot, "ui.talos.reboot", "Talos reboot requested",
                            "Reboot failed"));
    // nodeCommand leaves `destructive` false, so the flag is set on the entry just pushed. Keep
    // this directly after its push_back, or the flag lands on another action.
    t.back().destructive = true;
    t.push_back(nodeCommand("Shutdown", "Shutdown the selected node (requires confirmation)",
                            "Set node for shutdown", "Shutdown Talos node ",
                            "Talos shutdown cancelled", &core::App::TalosShutdown,
                            "ui.talos.shutdown", "Talos shutdown requested", "Shutdown failed"));
    t.back().destructive = true;
    // Maintenance on and off ask for confirmation but are not marked destructive; the question and
    // the button style are independent settings.
    t.push_back(nodeCommand(
        "Enable", "Enable maintenance mode on the selected node", "Set node for maintenance on",
        "Enable maintenance mode for Talos node ", "Talos maintenance enable cancelled",
        &core::App::TalosMaintenanceOn, "ui.talos.maintenance-on",
        "Talos maintenance mode requested", "Maintenance enable failed"));
    t.push_back(nodeCommand(
        "Disable", "Disable maintenance mode on the selected node", "Set node for maintenance off",
        "Disable maintenance mode for Talos node ", "Talos maintenance disable cancelled",
        &core::App::TalosMaintenanceOff, "ui.talos.maintenance-off",
        "Talos maintenance mode disable requested", "Maintenance disable failed"));

    TalosAction upgrade;
    upgrade.label = "Upgrade Node";
    upgrade.tooltip = "Upgrade the selected node (requires confirmation)";
    upgrade.destructive = true;
    // Two fields in one need share one guard, so the same text appears whether the node, the image
    // or both are empty.
    upgrade.needs = {{{TalosField::Node, TalosField::Image}, "Set node and upgrade image"}};
    upgrade.confirmation = [](const In& in) {
        return "Upgrade Talos node " + in.node + " to " + in.image + "?";
    };
    upgrade.cancelText = "Talos upgrade cancelled";
    upgrade.call = [](core::App& app, const base::Context& ctx, const In& in) {
        // The override flag picks the App method; node and image are the same on both paths.
        // Anything but "true" in the field takes the plain TalosUpgrade.
        return fromStatus(in.upgradeOverride
                              ? app.TalosUpgradeAllowControlPlane(ctx, in.node, in.image)
                              : app.TalosUpgrade(ctx, in.node, in.image));
    };
    upgrade.auditAction = "ui.talos.upgrade";
    upgrade.auditTarget = nodeTarget;
    upgrade.success = fixed("Talos upgrade requested");
    upgrade.failurePrefix = "Upgrade failed";
    t.push_back(std::move(upgrade));

    // The empty prefix puts the config into the output exactly as it was returned, with no label
    // in front of it.
    t.push_back(nodeRead("Get Config", "Read machine config from the selected node",
                         "Set node for config get", &core::App::TalosReadConfig,
                         "ui.talos.config-get", "", "Talos config fetched", "Config get failed",
                         false));

    TalosAction apply;
    apply.label = "Apply Config";
    apply.tooltip = "Apply machine config to the selected node (requires confirmation)";
    apply.destructive = true;
    apply.needs = {{{TalosField::Node, TalosField::Path}, "Set node and config path"}};
    apply.confirmation = [](const In& in) {
        return "Apply machine config from " + in.path + " to node " + in.node + "?";
    };
    apply.cancelText = "Talos config apply cancelled";
    apply.call = [](core::App& app, const base::Context& ctx, const In& in) {
        // Two separate flags act here: `applyOverride` chooses the App method, while `noReboot` is
        // passed on unchanged in either case.
        return fromStatus(
            in.applyOverride
                ? app.TalosApplyConfigAllowControlPlane(ctx, in.node, in.path, in.noReboot)
                : app.TalosApplyConfig(ctx, in.node, in.path, in.noReboot));
    };
    apply.auditAction = "ui.talos.config-apply";
    apply.auditTarget = nodeTarget;
    apply.success = fixed("Talos config apply requested");
    apply.failurePrefix = "Config apply failed";
    t.push_back(std::move(apply));

    t.push_back(nodeRead("Node Metrics", "Get CPU, memory, and disk metrics for the selected node",
                         "Set node for metrics", &core::App::TalosNodeMetrics, "ui.talos.metrics",
                         "", "Talos metrics fetched", "Talos metrics failed", true));

    TalosAction diff;
    diff.label = "Config Diff";
    diff.tooltip = "Compare machine config between Node and Node B";
    // Checks only that both names are filled in; equal names pass the guard and reach the call.
    diff.needs = {{{TalosField::Node, TalosField::NodeB}, "Set both nodes for config diff"}};
    diff.call = [](core::App& app, const base::Context& ctx, const In& in) {
        return fromText(app.TalosConfigDiff(ctx, in.node, in.nodeB));
    };
    diff.auditAction = "ui.talos.config-diff";
    // Records both sides in field order, so nodes n1 and n2 are audited as "n1 vs n2".
    diff.auditTarget = [](const In& in, const std::string&) { return in.node + " vs " + in.nodeB; };
    diff.output = prefixed("");
    diff.success = fixed("Config diff fetched");
    diff.failurePrefix = "Config diff failed";
    diff.errorToOutput = true;
    t.push_back(std::move(diff));

    TalosAction batchReboot;
    batchReboot.label = "Batch Reboot";
    batchReboot.destructive = true;
    batchReboot.needs = {{{TalosField::Selection}, "Select nodes for batch reboot"}};
    batchReboot.confirmation = [](const In& in) {
        // The question gives the number of nodes, not their names: three selected nodes ask
        // "Reboot 3 Talos nodes?". The selection guard has already ruled out zero.
        return fmt::format("Reboot {} Talos nodes?", in.selected.size());
    };
    batchReboot.cancelText = "Batch reboot cancelled";
    batchReboot.call = [](core::App& app, const base::Context& ctx, const In& in) -> Reply {
        if (auto st = app.TalosBatchReboot(ctx, in.selected); !st) return st.error();
        // The count is the size of the selection that was sent, since the call returns just a
        // status. The success text therefore reports nodes requested, not nodes that have
        // rebooted.
        return TalosReply{"", in.selected.size()};
    };
    batchReboot.auditAction = "ui.talos.batch-reboot";
    batchReboot.auditTarget = selectionTarget;
    batchReboot.success = [](const TalosReply& r) {
        return fmt::format("Batch reboot requested for {} nodes", r.count);
    };
    batchReboot.failurePrefix = "Batch reboot failed";
    t.push_back(std::move(batchReboot));

    // No control-plane check here: the batch upgrade reaches every selected node.
    TalosAction batchUpgrade;
    batchUpgrade.label = "Batch Upgrade";
    batchUpgrade.destructive = true;
    // Two needs instead of one give each missing input its own guard. They are checked in this
    // order, so with both empty the user is told to select nodes first.
    batchUpgrade.needs = {{{TalosField::Selection}, "Select nodes for batch upgrade"},
                          {{TalosField::Image}, "Set upgrade image"}};
    batchUpgrade.confirmation = [](const In& in) {
        return fmt::format("Upgrade {} Talos nodes to {}?", in.selected.size(), in.image);
    };
    batchUpgrade.cancelText = "Batch upgrade cancelled";
    batchUpgrade.call = [](core::App& app, const base::Context& ctx, const In& in) -> Reply {
        if (auto st = app.TalosBatchUpgrade(ctx, in.selected, in.image); !st) return st.error();
        return TalosReply{"", in.selected.size()};
    };
    batchUpgrade.auditAction = "ui.talos.batch-upgrade";
    batchUpgrade.auditTarget = selectionTarget;
    batchUpgrade.success = [](const TalosReply& r) {
        return fmt::format("Batch upgrade requested for {} nodes", r.count);
    };
    batchUpgrade.failurePrefix = "Batch upgrade failed";
    t.push_back(std::move(batchUpgrade));

    return t;
}

// Tells the runner whether a required input is missing. A new TalosField needs its own case here.
bool isEmpty(const In& in, TalosField f) {
    switch (f) {
        case TalosField::Node:
            return in.node.empty();
        case TalosField::NodeB:
            return in.nodeB.empty();
        case TalosField::Image:
            return in.image.empty();
        case TalosField::Path:
            return in.path.empty();
        case TalosField::Selection:
            return in.selected.empty();
    }
    // Reached only by a value outside the listed cases; it counts as empty, so the guard stops the
    // action instead of letting it run.
    return true;
}

}  // namespace

const std::vector<TalosAction>& talosActions() {
    // Built on the first call and kept for the life of the program. The vector never changes
    // afterwards, so pointers to its elements stay valid; findTalosAction and the view's click
    // handlers depend on that.
    static const std::vector<TalosAction> table = buildTable();
    return table;
}

const TalosAction* findTalosAction(const std::string& label) {
    for (const TalosAction& a : talosActions())
        if (a.label == label) return &a;
    return nullptr;
}

bool talosFlag(const std::string& text) {
    // " TRUE " counts as true; "yes", "1" and an empty field count as false.
    return base::equalFold(base::trimSpace(text), "true");
}

TalosEffects runTalosAction(const TalosAction& action, const TalosInputs& in, core::App& app,
                            const base::Context& ctx,
                            const std::function<bool(const std::string&)>& confirm,
                            const std::function<std::string()>& activeCluster) {
    TalosEffects fx;
    // The first empty field ends the run with its group's guard as the status. Nothing has been
    // called yet, so the effects hold no audit entry, error or output.
    for (const TalosNeed& need : action.needs) {
        for (TalosField f : need.fields) {
            if (isEmpty(in, f)) {
                fx.status = need.guard;
                return fx;
            }
        }
    }
    // The confirmation is tested first, so `confirm` is not called for actions without a question.
    // It must hold a callable for the others, as an empty std::function throws. A refusal returns
    // the cancel text and is not audited.
    if (action.confirmation && !confirm(action.confirmation(in))) {
        fx.status = action.cancelText;
        return fx;
    }
    Reply reply = action.call(app, ctx, in);
    // Taken before the success check so that failed calls are audited too, together with their
    // error.
    base::Status err = base::statusOf(reply);
    // The cluster is read for each run that gets this far, even when the target function ignores
    // it. An unset `activeCluster` is allowed and gives an empty cluster name.
    fx.audit = AuditNote{
        action.auditAction, action.auditTarget(in, activeCluster ? activeCluster() : ""), err};
    if (!reply) {
        // Prefix and error stay separate here; the window joins them when it shows the status.
        fx.status = action.failurePrefix;
        fx.error = reply.error();
        if (action.errorToOutput) fx.output = reply.error().text();
        return fx;
    }
    // `output` may be null, but `success` is called unconditionally, so each table entry must set
    // it.
    if (action.output) fx.output = action.output(*reply);
    fx.status = action.success(*reply);
    return fx;
}

}  // namespace ui::operations::talos
