// The Cluster view's "Nodes" group: the node list with metrics, filter, details and actions.
#include <algorithm>
#include <optional>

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

// NodesGroup holds the node list the group's handlers share.
struct NodesGroup {
    uiState& ui;
    QGroupBox* box;
    ClusterListFrame nodes;

    NodesGroup(uiState& state, QGroupBox* group)
        : ui(state),
          box(group),
          nodes(state, kNodeListTexts, group, "cluster.node", "Filter nodes...",
                &Session::ClusterNodeFilter) {}

    void refresh() {
        auto listed = ui.app->KubeListWithStatus(ui.ctx, "nodes");
        if (!listed) return ui.setStatusErr("Node list failed", listed.error());
        std::vector<std::pair<std::string, std::string>> pairs;
        // A missing status becomes an empty one instead of a read past the end: names a and b with
        // the single status Ready give (a, Ready) and (b, "").
        for (size_t i = 0; i < listed->names.size(); ++i)
            pairs.emplace_back(listed->names[i],
                               i < listed->statuses.size() ? listed->statuses[i] : "");
        // Name and status are sorted as pairs, so each status stays with its node; sorting the
        // names alone would mix them up.
        std::sort(pairs.begin(), pairs.end());
        // Metrics are optional: if this query fails, or has no entry for a node, the row is still
        // listed, with the bare name as its text.
        auto metrics = ui.app->KubeListNodeMetrics(ui.ctx);
        std::vector<ListRow> rows;
        rows.reserve(pairs.size());
        for (const auto& [name, status] : pairs) {
            std::string text = name;
            // The metrics text follows the name after two spaces, so a row's text is not always
            // just the node name.
            if (metrics)
                if (auto it = metrics->find(name); it != metrics->end()) text += "  " + it->second;
            rows.push_back({std::move(text), status});
        }
        nodes.show(rows);
        box->setTitle(QString::fromStdString(groupTitle("Nodes", ui.activeCluster())));
        ui.setStatus(fmt::format("Loaded {} nodes", pairs.size()));
    }

    void showDetails() {
        const std::string name = nodes.detailsName();
        if (name.empty()) return;
        // Stays empty when the query fails, so nodeDetailsText can tell missing details from
        // details that were read. Failed events become an empty list.
        std::optional<kube::NodeDetails> d;
        if (auto r = ui.app->KubeGetNodeDetails(ui.ctx, name)) d = *r;
        auto events = ui.app->KubeResourceEvents(ui.ctx, "nodes", name);
        nodes.details->setPlainText(QString::fromStdString(
            nodeDetailsText(name, d, events ? *events : std::vector<std::string>{})));
    }

    // The metrics go into the list's details box: not under a list from elsewhere.
    void showMetrics() {
        // An empty list passes, so metrics can be loaded before any nodes are listed. Once there
        // are rows, they must belong to the current origin.
        if (nodes.list->count() > 0 && !nodes.isCurrent()) return;
        auto metrics = ui.app->KubeListNodeMetrics(ui.ctx);
        ui.recordAudit("ui.cluster.node-metrics", "", base::statusOf(metrics));
        if (!metrics) {
            ui.setStatusErr("Node metrics failed", metrics.error());
            // The error also goes into the details box, so metrics or details from before are not
            // taken for the answer to this click.
            nodes.details->setPlainText(
                QString::fromStdString("Failed to load node metrics: " + metrics.error().text()));
            return;
        }
        nodes.details->setPlainText(QString::fromStdString(nodeMetricsText(*metrics)));
        ui.setStatus(fmt::format("Loaded metrics for {} nodes", metrics->size()));
    }

    // Nodes get no delete entry, unlike namespaces. The name is copied into each action, which may
    // run after the reference has ended.
    std::vector<MenuEntry> menuFor(const std::string& name) {
        return {
            {"Fetch YAML", [this, name] { nodes.fetchYaml(name); }},
            {"Describe", [this, name] { nodes.describe(name); }},
            {"Copy Name", [this, name] { copyName(ui, name); }},
        };
    }
};

}  // namespace

ClusterGroup buildClusterNodesGroup(uiState& ui) {
    auto* box = new QGroupBox("Nodes");
    auto* refreshBtn = pushButton("Refresh Nodes", "", "List all cluster nodes");
    auto* metricsBtn = pushButton("Node Metrics", "", "Load CPU/memory metrics for all nodes");
    auto* yamlBtn = pushButton("Fetch Node YAML", "", "Load selected node YAML into editor");
    auto* describeBtn = pushButton("Describe Node", "", "Show node describe output");
    auto* watchBtn = pushButton("\u23f5 Watch", "cluster.watch",
                                "Auto-refresh nodes and namespaces every 5 seconds");
    // Checkable, so the button itself shows whether the watch is on. It is not connected here:
    // buildClusterView hands it to installWatch, because the watch refreshes the namespaces too.
    watchBtn->setCheckable(true);
    auto* copySelBtn = pushButton("Copy Selected", "");
    auto* describeSelBtn = pushButton("Describe Selected", "");
    auto* jsonBtn = pushButton("Export JSON", "");
    auto* csvBtn = pushButton("Export CSV", "");
    auto* g = ownedBy(box, new NodesGroup(ui, box));
    ClusterListFrame& f = g->nodes;

    QObject::connect(f.list, &QListWidget::currentTextChanged, box, [g] { g->showDetails(); });
    QObject::connect(refreshBtn, &QPushButton::clicked, box, [g] { g->refresh(); });
    QObject::connect(metricsBtn, &QPushButton::clicked, box, [g] { g->showMetrics(); });
    // The buttons are matched by position, in the same order as in the namespaces group; a swapped
    // pair would compile and run the wrong actions.
    f.connectActions({yamlBtn, describeBtn, copySelBtn, describeSelBtn, jsonBtn, csvBtn});
    installItemMenu(ui, f.list, [g](const std::string& name) { return g->menuFor(name); });

    auto* layout = new QVBoxLayout(box);
    layout->addLayout(
        buttonFlow({f.filter, refreshBtn, metricsBtn, yamlBtn, describeBtn, watchBtn}));
    layout->addLayout(buttonFlow({copySelBtn, describeSelBtn, jsonBtn, csvBtn}));
    layout->addWidget(f.list);
    layout->addWidget(f.details);

    // The closure holds a plain pointer to g, which the box owns, so it must not be called once
    // the box is gone.
    return {box, [g] { g->refresh(); }, watchBtn};
}

}  // namespace ui::cluster
