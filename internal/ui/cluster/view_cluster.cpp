// The Cluster view: health, cost, nodes, namespaces and Longhorn volumes of the active cluster.
#include <fmt/format.h>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "core/app.h"
#include "ui/cluster/cluster_text.h"
#include "ui/cluster/view_cluster.h"
#include "ui/cluster/view_cluster_parts.h"
#include "ui/common/widget_rows.h"
#include "ui/state/ui_state.h"

namespace ui::cluster {
namespace {

constexpr const char* kDash = "\u2014";

QLabel* dashLabel(const char* prefix, QGridLayout* grid, int row, int col) {
    auto* l = new QLabel(QString::fromUtf8(prefix) + ": " + QString::fromUtf8(kDash));
    grid->addWidget(l, row, col);
    return l;
}

void setCount(QLabel* label, const char* prefix, std::int64_t n, const std::string& style) {
    label->setText(QString::fromStdString(fmt::format("{}: {}", prefix, n)));
    label->setStyleSheet(QString::fromStdString(style));
}

}  // namespace

QWidget* buildClusterView(uiState& ui) {
    auto* page = new QWidget;
    uiState* self = &ui;

    // Cluster Health
    auto* health = new QGroupBox("Cluster Health");
    auto* healthBtn = pushButton("Refresh Health", "", "Load cluster health summary");
    auto* hgrid = new QGridLayout;
    QLabel* nodes = dashLabel("Nodes", hgrid, 0, 0);
    QLabel* ready = dashLabel("Ready", hgrid, 0, 1);
    QLabel* notReady = dashLabel("Not Ready", hgrid, 0, 2);
    QLabel* pods = dashLabel("Pods", hgrid, 1, 0);
    QLabel* running = dashLabel("Running", hgrid, 1, 1);
    QLabel* podsPending = dashLabel("Pending", hgrid, 1, 2);
    QLabel* failed = dashLabel("Failed", hgrid, 1, 3);
    QLabel* pvcs = dashLabel("PVCs", hgrid, 2, 0);
    QLabel* bound = dashLabel("Bound", hgrid, 2, 1);
    QLabel* pvcPending = dashLabel("Pending", hgrid, 2, 2);
    auto* problems = new QPlainTextEdit;
    problems->setObjectName("cluster.problems");
    problems->setReadOnly(true);
    problems->setMaximumHeight(120);
    problems->setPlaceholderText("Problems and recent warnings will appear here...");
    auto healthRefresh = [=] {
        auto s = self->app->KubeClusterHealthSummary(self->ctx);
        if (!s) return self->setStatusErr("Health summary failed", s.error());
        setCount(nodes, "Nodes", s->NodesTotal, "");
        setCount(ready, "Ready", s->NodesReady, "");
        setCount(notReady, "Not Ready", s->NodesNotReady, alertStyle(s->NodesNotReady));
        setCount(pods, "Pods", s->PodsTotal, "");
        setCount(running, "Running", s->PodsRunning, "");
        setCount(podsPending, "Pending", s->PodsPending, warnStyle(s->PodsPending));
        setCount(failed, "Failed", s->PodsFailed, alertStyle(s->PodsFailed));
        setCount(pvcs, "PVCs", s->PVCTotal, "");
        setCount(bound, "Bound", s->PVCBound, "");
        setCount(pvcPending, "Pending", s->PVCPending, warnStyle(s->PVCPending));
        problems->setPlainText(QString::fromStdString(healthProblemsText(*s)));
        self->setStatus("Health summary refreshed");
    };
    QObject::connect(healthBtn, &QPushButton::clicked, page, healthRefresh);
    auto* hl = new QVBoxLayout(health);
    hl->addLayout(buttonRow({healthBtn}));
    hl->addLayout(hgrid);
    hl->addWidget(problems);

    // Cost Estimate
    auto* cost = new QGroupBox("Cost Estimate");
    auto* costBtn = pushButton("Calculate", "", "Estimate monthly cluster cost");
    auto* cgrid = new QGridLayout;
    QLabel* costNodes = dashLabel("Nodes", cgrid, 0, 0);
    QLabel* cpu = dashLabel("CPU", cgrid, 0, 1);
    QLabel* memory = dashLabel("Memory", cgrid, 0, 2);
    QLabel* storage = dashLabel("Storage", cgrid, 1, 0);
    QLabel* monthly = dashLabel("Monthly ~$", cgrid, 1, 1);
    monthly->setObjectName("cluster.monthly");
    monthly->setStyleSheet("font-weight: bold; font-size: 14px;");
    QObject::connect(costBtn, &QPushButton::clicked, page, [=] {
        auto c = self->app->KubeClusterCostEstimate(self->ctx);
        self->recordAudit("ui.cluster.cost", self->activeCluster(), base::statusOf(c));
        if (!c) return self->setStatusErr("Cost estimate failed", c.error());
        const CostTexts t = costTexts(*c);
        costNodes->setText(QString::fromStdString(t.nodes));
        cpu->setText(QString::fromStdString(t.cpu));
        memory->setText(QString::fromStdString(t.memory));
        storage->setText(QString::fromStdString(t.storage));
        monthly->setText(QString::fromStdString(t.monthly));
        self->setStatus("Cost estimate calculated");
    });
    auto* cl = new QVBoxLayout(cost);
    cl->addLayout(buttonRow({costBtn}));
    cl->addLayout(cgrid);

    const ClusterGroup nodeGroup = buildClusterNodesGroup(ui);
    const ClusterGroup nsGroup = buildClusterNamespacesGroup(ui);
    const ClusterGroup longhorn = buildLonghornGroup(ui);

    // Watch: nodes then namespaces every 5 s, also while another view is shown.
    installWatch(ui, page, nodeGroup.watch, "cluster.watch",
                 {"\u23f5 Watch", "Watching cluster resources", "Watch stopped"},
                 [nodeGroup, nsGroup] {
                     nodeGroup.refresh();
                     nsGroup.refresh();
                 });

    // Five groups do not fit the window's default height: the view scrolls, and each list keeps
    // room for several rows instead of being squeezed to one.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    for (QGroupBox* g : {health, cost, nodeGroup.box, nsGroup.box, longhorn.box})
        layout->addWidget(g);
    for (auto* list : content->findChildren<QListWidget*>()) list->setMinimumHeight(140);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    ui.clusterRefresh = [nodeGroup, nsGroup, healthRefresh] {
        nodeGroup.refresh();
        nsGroup.refresh();
        healthRefresh();
    };
    ui.clusterRefresh();
    return page;
}

}  // namespace ui::cluster
