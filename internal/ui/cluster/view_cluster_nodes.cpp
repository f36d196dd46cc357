// The Cluster view's "Nodes" group: the node list with metrics, filter, details and actions.
#include <algorithm>
#include <memory>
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
#include "ui/common/helpers.h"
#include "ui/common/list_helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/state/ui_state.h"

namespace ui::cluster {

ClusterGroup buildClusterNodesGroup(uiState& ui) {
    auto* box = new QGroupBox("Nodes");
    auto* refreshBtn = pushButton("Refresh Nodes", "", "List all cluster nodes");
    auto* metricsBtn = pushButton("Node Metrics", "", "Load CPU/memory metrics for all nodes");
    auto* yamlBtn = pushButton("Fetch Node YAML", "", "Load selected node YAML into editor");
    auto* describeBtn = pushButton("Describe Node", "", "Show node describe output");
    auto* watchBtn = pushButton("\u23f5 Watch", "cluster.watch",
                                "Auto-refresh nodes and namespaces every 5 seconds");
    watchBtn->setCheckable(true);
    auto* copySelBtn = pushButton("Copy Selected", "");
    auto* describeSelBtn = pushButton("Describe Selected", "");
    auto* jsonBtn = pushButton("Export JSON", "");
    auto* csvBtn = pushButton("Export CSV", "");
    const ClusterListFrame frame = makeClusterListFrame(ui, box, "cluster.node", "Filter nodes...",
                                                        &Session::ClusterNodeFilter);
    QLineEdit* filter = frame.filter;
    QListWidget* list = frame.list;
    QPlainTextEdit* details = frame.details;

    uiState* self = &ui;
    // The cluster the shown nodes were listed from; shared by the handlers.
    auto origin = std::make_shared<ListOrigin>();
    auto refresh = [self, list, filter, details, origin] {
        auto listed = self->app->KubeListWithStatus(self->ctx, "nodes");
        if (!listed) return self->setStatusErr("Node list failed", listed.error());
        origin->cluster = self->activeCluster();
        std::vector<std::pair<std::string, std::string>> pairs;
        for (size_t i = 0; i < listed->names.size(); ++i)
            pairs.emplace_back(listed->names[i],
                               i < listed->statuses.size() ? listed->statuses[i] : "");
        std::sort(pairs.begin(), pairs.end());
        auto metrics = self->app->KubeListNodeMetrics(self->ctx);
        std::vector<ListRow> rows;
        rows.reserve(pairs.size());
        for (const auto& [name, status] : pairs) {
            std::string text = name;
            if (metrics)
                if (auto it = metrics->find(name); it != metrics->end()) text += "  " + it->second;
            rows.push_back({std::move(text), status});
        }
        // fillList mutes the list's signals: the box follows the cleared current item by hand.
        fillList(list, rows);
        details->clear();
        applyListFilter(list, filter->text().toStdString());
        self->setStatus(fmt::format("Loaded {} nodes", pairs.size()));
    };

    auto showDetails = [self, list, details, origin] {
        const std::string name = currentItemName(list);
        if (name.empty()) return details->clear();
        if (auto stale = staleListText(*origin, self->activeCluster(), ""); !stale.empty())
            return details->setPlainText(QString::fromStdString(stale));
        std::optional<kube::NodeDetails> d;
        if (auto r = self->app->KubeGetNodeDetails(self->ctx, name)) d = *r;
        auto events = self->app->KubeResourceEvents(self->ctx, "nodes", name);
        details->setPlainText(QString::fromStdString(
            nodeDetailsText(name, d, events ? *events : std::vector<std::string>{})));
    };

    QObject::connect(list, &QListWidget::currentTextChanged, box, showDetails);
    QObject::connect(refreshBtn, &QPushButton::clicked, box, refresh);
    QObject::connect(metricsBtn, &QPushButton::clicked, box, [self, details] {
        auto metrics = self->app->KubeListNodeMetrics(self->ctx);
        self->recordAudit("ui.cluster.node-metrics", "", base::statusOf(metrics));
        if (!metrics) {
            self->setStatusErr("Node metrics failed", metrics.error());
            details->setPlainText(
                QString::fromStdString("Failed to load node metrics: " + metrics.error().text()));
            return;
        }
        details->setPlainText(QString::fromStdString(nodeMetricsText(*metrics)));
        self->setStatus(fmt::format("Loaded metrics for {} nodes", metrics->size()));
    });
    connectListActions(ui, kNodeListTexts, list,
                       {yamlBtn, describeBtn, copySelBtn, describeSelBtn, jsonBtn, csvBtn});
    installItemMenu(ui, list, [self](const std::string& name) {
        return std::vector<MenuEntry>{
            {"Fetch YAML", [self, name] { fetchYamlInto(*self, kNodeListTexts, name); }},
            {"Describe", [self, name] { describeInto(*self, kNodeListTexts, name); }},
            {"Copy Name", [self, name] { copyName(*self, name); }},
        };
    });

    auto* layout = new QVBoxLayout(box);
    layout->addLayout(buttonRow({filter, refreshBtn, metricsBtn, yamlBtn, describeBtn, watchBtn}));
    layout->addLayout(buttonRow({copySelBtn, describeSelBtn, jsonBtn, csvBtn}));
    layout->addWidget(list);
    layout->addWidget(details);

    return {box, refresh, watchBtn};
}

}  // namespace ui::cluster
