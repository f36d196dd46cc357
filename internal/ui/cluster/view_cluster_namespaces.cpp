// The Cluster view's "Namespaces" group: the namespace list, its details, deletion and events.
#include <algorithm>

#include <fmt/format.h>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app.h"
#include "ui/cluster/cluster_list_actions.h"
#include "ui/cluster/cluster_text.h"
#include "ui/cluster/view_cluster_parts.h"
#include "ui/common/button_flow.h"
#include "ui/common/helpers.h"
#include "ui/common/list_helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/state/ui_state.h"

namespace ui::cluster {
namespace {

// NamespacesGroup holds the namespace list the group's handlers share.
struct NamespacesGroup {
    uiState& ui;
    QGroupBox* box;
    ClusterListFrame namespaces;

    // The pointer to member tells the shared list frame which Session field belongs to this
    // filter. The nodes group passes a different one, so the two filters stay apart.
    NamespacesGroup(uiState& state, QGroupBox* group)
        : ui(state),
          box(group),
          namespaces(state, kNamespaceListTexts, group, "cluster.namespace", "Filter namespaces...",
                     &Session::ClusterNSFilter) {}

    void refresh() {
        auto names = ui.app->KubeList(ui.ctx, "namespaces");
        // On failure the rows and title of the last good load stay, and only the status tells of
        // the error.
        if (!names) return ui.setStatusErr("Namespace list failed", names.error());
        std::sort(names->begin(), names->end());
        std::vector<ListRow> rows;
        rows.reserve(names->size());
        // KubeList gives names alone, so the second part of the row, where the nodes group puts a
        // status, stays empty.
        for (const auto& n : *names) rows.push_back({n, ""});
        namespaces.show(rows);
        box->setTitle(QString::fromStdString(groupTitle("Namespaces", ui.activeCluster())));
        ui.setStatus(fmt::format("Loaded {} namespaces", names->size()));
    }

    void showDetails() {
        const std::string name = namespaces.detailsName();
        if (name.empty()) return;
        auto d = ui.app->KubeGetResourceDetails(ui.ctx, "namespaces", name);
        auto ev = ui.app->KubeResourceEvents(ui.ctx, "namespaces", name);
        // The two queries fail independently: an empty map or list stands in for the one that
        // failed, so events still show when the details could not be read, and the other way
        // round.
        namespaces.details->setPlainText(QString::fromStdString(namespaceDetailsText(
            name, d ? *d : kube::StringMap{}, ev ? *ev : std::vector<std::string>{})));
    }

    void deleteOne(const std::string& name) {
        // Checked before the question is asked: a name from a list loaded elsewhere must not be
        // deleted in the cluster that is active now.
        if (!namespaces.isCurrent()) return;
        if (!ui.confirmDanger("Delete namespace " + name + " and ALL resources within it?"))
            return ui.setStatus("Namespace delete cancelled");
        auto st = ui.app->KubeDelete(ui.ctx, "namespaces", name);
        // Recorded for success and failure alike, once the question has been confirmed; a
        // cancelled delete returns earlier and leaves no entry here.
        ui.recordAudit("ui.cluster.ns-delete", name, st);
        if (!st) return ui.setStatusErr("Namespace delete failed", st.error());
        refresh();
    }

    // Works on the current row, while deleteSelected() works on the selection; in a Qt list these
    // can differ.
    void deleteCurrent() {
        const std::string name = currentItemName(namespaces.list);
        if (name.empty()) return ui.setStatus("Select a namespace");
        deleteOne(name);
    }

    void deleteSelected() {
        // The names are copied before the question, so the number the user confirms and the names
        // the batch deletes are the same set.
        const auto names = selectedItemNames(namespaces.list);
        if (names.empty()) return ui.setStatus("No namespaces selected");
        if (!namespaces.isCurrent()) return;
        // One question covers the whole batch; deleteOne() is not reused here because it would ask
        // again for each name.
        if (!ui.confirmDanger(
                fmt::format("Delete {} namespaces and ALL resources within them?", names.size())))
            return ui.setStatus("Batch namespace delete cancelled");
        const BatchOutcome out = runBatch(
            ui, names, "ui.cluster.batch-ns-delete", [](const std::string& n) { return n; },
            [this](const std::string& n) { return ui.app->KubeDelete(ui.ctx, "namespaces", n); });
        if (out.failed == 0) {
            ui.setStatus(fmt::format("Deleted {} namespaces", out.total));
            return refresh();
        }
        // Some namespaces may be deleted although others failed, so the list is reloaded here too.
        // With a total of 5 and 2 failed, the text below reads "Deleted 3/5 namespaces (2
        // failed)".
        refresh();
        // A partial failure stays on display: the reload's text would hide it.
        ui.setStatus(fmt::format("Deleted {}/{} namespaces ({} failed)", out.total - out.failed,
                                 out.total, out.failed));
    }

    void showEvents(const std::string& name) {
        if (!namespaces.isCurrent()) return;
        auto lines = ui.app->KubeResourceEvents(ui.ctx, "namespaces", name);
        ui.recordAudit("ui.cluster.ns-events", name, base::statusOf(lines));
        // The whole result is passed on, so showEventLines gets the error as well as the lines.
        showEventLines(ui, lines);
    }

    // Each entry keeps its own copy of the name, because the action may run after the reference
    // passed in has ended.
    std::vector<MenuEntry> menuFor(const std::string& name) {
        return {
            {"Fetch YAML", [this, name] { namespaces.fetchYaml(name); }},
            {"Describe", [this, name] { namespaces.describe(name); }},
            {"Events", [this, name] { showEvents(name); }},
            {"Copy Name", [this, name] { copyName(ui, name); }},
            {"", nullptr},
            {"Delete", [this, name] { deleteOne(name); }},
        };
    }
};

}  // namespace

ClusterGroup buildClusterNamespacesGroup(uiState& ui) {
    auto* box = new QGroupBox("Namespaces");
    auto* refreshBtn = pushButton("Refresh Namespaces", "", "List all namespaces");
    auto* yamlBtn =
        pushButton("Fetch Namespace YAML", "", "Load selected namespace YAML into editor");
    auto* describeBtn = pushButton("Describe Namespace", "", "Show namespace describe output");
    auto* deleteBtn =
        pushButton("Delete Namespace", "",
                   "Delete namespace and all resources within it (requires confirmation)");
    markDestructive(deleteBtn);
    auto* copySelBtn = pushButton("Copy Selected", "");
    auto* describeSelBtn = pushButton("Describe Selected", "");
    auto* deleteSelBtn = pushButton("Delete Selected", "");
    markDestructive(deleteSelBtn);
    auto* jsonBtn = pushButton("Export JSON", "");
    auto* csvBtn = pushButton("Export CSV", "");
    auto* g = ownedBy(box, new NamespacesGroup(ui, box));
    ClusterListFrame& f = g->namespaces;

    QObject::connect(f.list, &QListWidget::currentTextChanged, box, [g] { g->showDetails(); });
    QObject::connect(refreshBtn, &QPushButton::clicked, box, [g] { g->refresh(); });
    QObject::connect(deleteBtn, &QPushButton::clicked, box, [g] { g->deleteCurrent(); });
    QObject::connect(deleteSelBtn, &QPushButton::clicked, box, [g] { g->deleteSelected(); });
    // The order matters: all six are buttons, so swapping two would still compile but give them
    // each other's action. The refresh and delete buttons are not the frame's business and are
    // connected above.
    f.connectActions({yamlBtn, describeBtn, copySelBtn, describeSelBtn, jsonBtn, csvBtn});
    installItemMenu(ui, f.list, [g](const std::string& name) { return g->menuFor(name); });

    auto* layout = new QVBoxLayout(box);
    layout->addLayout(buttonFlow({f.filter, refreshBtn, yamlBtn, describeBtn, deleteBtn}));
    layout->addLayout(buttonFlow({copySelBtn, describeSelBtn, deleteSelBtn, jsonBtn, csvBtn}));
    layout->addWidget(f.list);
    layout->addWidget(f.details);
    // There is no watch button here: the one in the nodes group refreshes this list as well.
    return {box, [g] { g->refresh(); }, nullptr};
}

}  // namespace ui::cluster
