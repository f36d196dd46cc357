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
#include "ui/common/helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/state/ui_state.h"

namespace ui::cluster {
namespace {

// Assembles the Cluster page from five group boxes and fills the two groups kept here, health and
// cost. Each build function stores its label pointers in a state struct that lives as long as the
// page, and a button click runs that struct's handler, which queries the App and writes the answer
// into those labels, or only reports an error. The node, namespace and Longhorn boxes come ready
// built from their own functions. The node and namespace refresh closures serve both the periodic
// watch and ui.clusterRefresh, which runs once before the page is returned.
constexpr const char* kDash = "\u2014";

// The label reads, for example, "Nodes: —" until a first answer replaces the dash. It is created
// without a parent and gets one when the grid joins the layout of its box.
QLabel* dashLabel(const char* prefix, QGridLayout* grid, int row, int col) {
    auto* l = new QLabel(QString::fromUtf8(prefix) + ": " + QString::fromUtf8(kDash));
    grid->addWidget(l, row, col);
    return l;
}

// The style sheet is written on each call, even when it is empty, so the style of an earlier count
// does not stay on a newer one. A prefix of "Failed" with n = 2 gives "Failed: 2".
void setCount(QLabel* label, const char* prefix, std::int64_t n, const std::string& style) {
    label->setText(QString::fromStdString(fmt::format("{}: {}", prefix, n)));
    label->setStyleSheet(QString::fromStdString(style));
}

// HealthGroup holds the "Cluster Health" counts and problems box its refresh fills.
struct HealthGroup {
    uiState& ui;
    QLabel* nodes = nullptr;
    QLabel* ready = nullptr;
    QLabel* notReady = nullptr;
    QLabel* pods = nullptr;
    QLabel* running = nullptr;
    QLabel* podsPending = nullptr;
    QLabel* failed = nullptr;
    QLabel* pvcs = nullptr;
    QLabel* bound = nullptr;
    QLabel* pvcPending = nullptr;
    QPlainTextEdit* problems = nullptr;
    QGroupBox* box = nullptr;

    explicit HealthGroup(uiState& state) : ui(state) {}

    void refresh() {
        auto s = ui.app->KubeClusterHealthSummary(ui.ctx);
        // A failed query changes only the status: the labels, problems box and title keep what the
        // last good answer put there.
        if (!s) return ui.setStatusErr("Health summary failed", s.error());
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
        // The title is set only after a good answer, so the cluster it names is the one active
        // when the shown counts were loaded.
        box->setTitle(QString::fromStdString(groupTitle("Cluster Health", ui.activeCluster())));
        ui.setStatus("Health summary refreshed");
    }
};

// CostGroup holds the "Cost Estimate" labels its calculation fills.
struct CostGroup {
    uiState& ui;
    QLabel* nodes = nullptr;
    QLabel* cpu = nullptr;
    QLabel* memory = nullptr;
    QLabel* storage = nullptr;
    QLabel* monthly = nullptr;
    QGroupBox* box = nullptr;

    explicit CostGroup(uiState& state) : ui(state) {}

    void calculate() {
        auto c = ui.app->KubeClusterCostEstimate(ui.ctx);
        // The name is read once, so the audit entry and the box title cannot name different
        // clusters.
        const std::string cluster = ui.activeCluster();
        // The audit comes before the error check, so failed estimates are recorded too.
        ui.recordAudit("ui.cluster.cost", cluster, base::statusOf(c));
        if (!c) return ui.setStatusErr("Cost estimate failed", c.error());
        const CostTexts t = costTexts(*c);
        nodes->setText(QString::fromStdString(t.nodes));
        cpu->setText(QString::fromStdString(t.cpu));
        memory->setText(QString::fromStdString(t.memory));
        storage->setText(QString::fromStdString(t.storage));
        monthly->setText(QString::fromStdString(t.monthly));
        box->setTitle(QString::fromStdString(groupTitle("Cost Estimate", cluster)));
        ui.setStatus("Cost estimate calculated");
    }
};

QGroupBox* buildHealthGroup(HealthGroup& g) {
    auto* box = new QGroupBox("Cluster Health");
    g.box = box;
    auto* refreshBtn = pushButton("Refresh Health", "", "Load cluster health summary");
    auto* grid = new QGridLayout;
    g.nodes = dashLabel("Nodes", grid, 0, 0);
    g.ready = dashLabel("Ready", grid, 0, 1);
    g.notReady = dashLabel("Not Ready", grid, 0, 2);
    g.pods = dashLabel("Pods", grid, 1, 0);
    g.running = dashLabel("Running", grid, 1, 1);
    g.podsPending = dashLabel("Pending", grid, 1, 2);
    g.failed = dashLabel("Failed", grid, 1, 3);
    g.pvcs = dashLabel("PVCs", grid, 2, 0);
    g.bound = dashLabel("Bound", grid, 2, 1);
    g.pvcPending = dashLabel("Pending", grid, 2, 2);
    g.problems = new QPlainTextEdit;
    g.problems->setObjectName("cluster.problems");
    g.problems->setReadOnly(true);
    g.problems->setMaximumHeight(120);
    g.problems->setPlaceholderText("Problems and recent warnings will appear here...");

    // The handler holds a reference to g, so the caller must pass a group that outlives the
    // button's clicks; a local variable of the building function would dangle.
    QObject::connect(refreshBtn, &QPushButton::clicked, box, [&g] { g.refresh(); });

    auto* layout = new QVBoxLayout(box);
    layout->addLayout(buttonRow({refreshBtn}));
    layout->addLayout(grid);
    layout->addWidget(g.problems);
    return box;
}

QGroupBox* buildCostGroup(CostGroup& g) {
    auto* box = new QGroupBox("Cost Estimate");
    g.box = box;
    auto* calculateBtn = pushButton("Calculate", "", "Estimate monthly cluster cost");
    auto* grid = new QGridLayout;
    g.nodes = dashLabel("Nodes", grid, 0, 0);
    g.cpu = dashLabel("CPU", grid, 0, 1);
    g.memory = dashLabel("Memory", grid, 0, 2);
    g.storage = dashLabel("Storage", grid, 1, 0);
    g.monthly = dashLabel("Monthly ~$", grid, 1, 1);
    g.monthly->setObjectName("cluster.monthly");
    // calculate() changes only the text of its labels, so this style stays on the total after each
    // estimate.
    g.monthly->setStyleSheet("font-weight: bold; font-size: 14px;");

    QObject::connect(calculateBtn, &QPushButton::clicked, box, [&g] { g.calculate(); });

    auto* layout = new QVBoxLayout(box);
    layout->addLayout(buttonRow({calculateBtn}));
    layout->addLayout(grid);
    return box;
}

}  // namespace

QWidget* buildClusterView(uiState& ui) {
    auto* page = new QWidget;
    // Both state structs are on the heap because their button handlers run long after this
    // function has returned.
    auto* health = ownedBy(page, new HealthGroup(ui));
    auto* cost = ownedBy(page, new CostGroup(ui));
    QGroupBox* healthBox = buildHealthGroup(*health);
    QGroupBox* costBox = buildCostGroup(*cost);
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
    for (QGroupBox* g : {healthBox, costBox, nodeGroup.box, nsGroup.box, longhorn.box})
        layout->addWidget(g);
    // This must follow the addWidget loop: the boxes become children of content only when its
    // layout takes them, and findChildren would find no lists before that.
    for (auto* list : content->findChildren<QListWidget*>()) list->setMinimumHeight(140);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content widget follows the width of the viewport, so the groups widen with the window.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(page);
    // The content widget has its own margins of 16, so the outer layout adds none.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // The groups are captured by value because nodeGroup and nsGroup are locals here; the copied
    // refresh closures still point at the same group objects. Longhorn must stay out as long as
    // its refresh is empty, since calling an empty std::function throws. The cost estimate is not
    // part of this either and waits for its button.
    ui.clusterRefresh = [nodeGroup, nsGroup, health] {
        nodeGroup.refresh();
        nsGroup.refresh();
        health->refresh();
    };
    ui.clusterRefresh();
    return page;
}

}  // namespace ui::cluster
