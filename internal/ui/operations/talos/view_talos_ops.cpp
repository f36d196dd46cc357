// The Talos Nodes sub-view: node health, version, power, upgrade and machine configuration.
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <map>

#include <fmt/format.h>

#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/list_helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/operations/talos/talos_actions.h"
#include "ui/operations/talos/view_talos_ops.h"
#include "ui/state/ui_state.h"

namespace ui::operations::talos {
namespace {

// show applies a run's effects: the audit entry first, then the output and the status.
void show(uiState& ui, const TalosEffects& fx) {
    if (fx.audit) ui.recordAudit(fx.audit->action, fx.audit->target, fx.audit->err);
    // A missing output differs from an empty one: missing leaves the current text alone, empty
    // replaces it.
    if (fx.output) setOpsText(ui, *fx.output);
    if (fx.error)
        ui.setStatusErr(fx.status, *fx.error);
    else
        ui.setStatus(fx.status);
}

// TalosPage holds the sub-view's fields and its handlers; the page widget owns it.
struct TalosPage {
    // Held by reference and used at each click, so the state must outlive the page.
    uiState& ui;
    // These stay null until buildTalosOpsView fills them in. The handlers use them unchecked, so
    // each must be set before a button can be clicked.
    QLineEdit *node = nullptr, *image = nullptr, *upgradeOverride = nullptr, *path = nullptr;
    QLineEdit *noReboot = nullptr, *applyOverride = nullptr, *nodeB = nullptr;
    QListWidget* batchList = nullptr;

    explicit TalosPage(uiState& u) : ui(u) {}

    // Reads the widgets anew for each run, so an edit made just before the click counts. Flags are
    // free text and go through talosFlag, which turns anything but "true" into false.
    TalosInputs readInputs() const {
        TalosInputs in;
        in.node = trimmedText(node);
        in.nodeB = trimmedText(nodeB);
        in.image = trimmedText(image);
        in.path = trimmedText(path);
        in.upgradeOverride = talosFlag(upgradeOverride->text().toStdString());
        in.applyOverride = talosFlag(applyOverride->text().toStdString());
        in.noReboot = talosFlag(noReboot->text().toStdString());
        in.selected = selectedItemNames(batchList);
        return in;
    }

    // The inputs are read once and that one copy serves the guards, the question, the call and the
    // audit target. Edits made while the question is open cannot change what was confirmed.
    void run(const TalosAction& a) {
        show(ui,
             runTalosAction(a, readInputs(), *ui.app, ui.ctx, ui.confirmDanger, ui.activeCluster));
    }

    // Fills the batch list that Batch Reboot and Batch Upgrade draw their selection from. It runs
    // outside the action table, so it leaves no audit entry and does not touch the output text.
    void loadNodes() {
        auto nodes = ui.app->TalosNodes(ui.ctx);
        // Returns before the list is touched, so a failed load keeps the rows already shown.
        if (!nodes) return ui.setStatusErr("Talos node list failed", nodes.error());
        std::vector<ListRow> rows;
        rows.reserve(nodes->size());
        for (const std::string& n : *nodes) rows.push_back({n, ""});
        fillList(batchList, rows);
        ui.setStatus(fmt::format("Loaded {} nodes", nodes->size()));
    }

    void selectAll() {
        for (int i = 0; i < batchList->count(); ++i) batchList->item(i)->setSelected(true);
    }
};

}  // namespace

QWidget* buildTalosOpsView(uiState& ui) {
    auto* page = new QWidget;
    page->setObjectName("talos.page");
    // Ties the handlers' lifetime to the page. The raw pointer can be captured below because those
    // connections use the page as context and end when it is destroyed.
    auto* p = ownedBy(page, new TalosPage(ui));

    p->node = lineEdit("talos.node", "", "Talos node IP or hostname");
    p->node->setToolTip("Enter the IP or hostname of the Talos node to operate on");
    p->image =
        lineEdit("talos.image", DefaultInstallerImage, "ghcr.io/siderolabs/installer:version");
    p->upgradeOverride = lineEdit("talos.upgradeOverride", "false", "true or false");
    p->path = lineEdit("talos.configPath", "", "/path/to/machine-config.yaml");
    p->path->setToolTip("Path to the machine configuration YAML file");
    // Starts as "true", so Apply Config asks for no reboot until the user edits it. Clearing the
    // field turns the flag off, because empty text parses as false.
    p->noReboot = lineEdit("talos.noReboot", "true", "true or false");
    p->applyOverride = lineEdit("talos.applyOverride", "false", "true or false");
    p->nodeB = lineEdit("talos.nodeB", "", "Second node IP (for diff)");

    p->batchList = new QListWidget;
    p->batchList->setObjectName("talos.batchList");
    // Needed for batches: in single-selection mode each setSelected call would replace the one
    // before, and Select All would end with one row.
    p->batchList->setSelectionMode(QAbstractItemView::ExtendedSelection);

    // Every table action gets its button and the one runner.
    std::map<std::string, QPushButton*> buttons;
    for (const TalosAction& action : talosActions()) {
        auto* b = new QPushButton(QString::fromStdString(action.label));
        if (!action.tooltip.empty()) b->setToolTip(QString::fromStdString(action.tooltip));
        if (action.destructive) markDestructive(b);
        // Points into the static table, not at a copy, so the pointer is still valid when the
        // click comes long after this loop.
        const TalosAction* a = &action;
        QObject::connect(b, &QPushButton::clicked, page, [p, a] { p->run(*a); });
        buttons[action.label] = b;
    }
    // `at` throws std::out_of_range for an unknown label, so renaming an action in the table means
    // changing its label here too. A new action also has to be placed in a group below, since its
    // button has no parent until a layout takes it.
    auto button = [&](const char* label) { return buttons.at(label); };

    auto* loadNodes = new QPushButton("Load Nodes");
    auto* selectAll = new QPushButton("Select All");
    auto* clearSelection = new QPushButton("Clear");
    QObject::connect(loadNodes, &QPushButton::clicked, page, [p] { p->loadNodes(); });
    QObject::connect(selectAll, &QPushButton::clicked, page, [p] { p->selectAll(); });
    // Connects straight to the list's own slot, so clearing changes neither the status nor the
    // rows.
    QObject::connect(clearSelection, &QPushButton::clicked, p->batchList,
                     &QListWidget::clearSelection);

    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);

    auto* nodeForm = new QFormLayout;
    nodeForm->addRow("Node", p->node);
    layout->addLayout(nodeForm);

    // Appends a titled group to the page layout, so the order of the calls is the order on screen.
    // The trailing stretch takes the spare width and keeps the buttons at the left.
    auto hGroup = [&](const QString& title, const std::vector<QPushButton*>& row) {
        auto* g = new QGroupBox(title);
        auto* h = new QHBoxLayout(g);
        for (QPushButton* b : row) h->addWidget(b);
        h->addStretch(1);
        layout->addWidget(g);
    };
    hGroup("Info", {button("Health"), button("Nodes"), button("Version")});
    hGroup("Power", {button("Reboot"), button("Shutdown")});
    hGroup("Maintenance", {button("Enable"), button("Disable")});

    auto* upgradeGroup = new QGroupBox("Upgrade");
    auto* upgradeForm = new QFormLayout(upgradeGroup);
    upgradeForm->addRow("Image", p->image);
    upgradeForm->addRow("Allow Control Plane", p->upgradeOverride);
    // addRow with a single widget spans both the label and the field column, so the buttons start
    // at the form's left edge.
    upgradeForm->addRow(buttonRowWidget({button("Upgrade Node")}));
    layout->addWidget(upgradeGroup);

    auto* configGroup = new QGroupBox("Machine Config");
    auto* configForm = new QFormLayout(configGroup);
    configForm->addRow("Config Path", p->path);
    configForm->addRow("No Reboot", p->noReboot);
    configForm->addRow("Allow Control Plane", p->applyOverride);
    configForm->addRow(buttonRowWidget({button("Get Config"), button("Apply Config")}));
    layout->addWidget(configGroup);

    // "&&" shows one "&"; a single one would be taken for a mnemonic.
    auto* metricsGroup = new QGroupBox("Metrics && Diff");
    auto* metricsForm = new QFormLayout(metricsGroup);
    metricsForm->addRow("Node B", p->nodeB);
    metricsForm->addRow(buttonRowWidget({button("Node Metrics"), button("Config Diff")}));
    layout->addWidget(metricsGroup);

    auto* batchGroup = new QGroupBox("Batch Operations");
    auto* batchLayout = new QVBoxLayout(batchGroup);
    batchLayout->addWidget(p->batchList);
    auto* batchRow = new QHBoxLayout;
    for (QPushButton* b :
         {loadNodes, selectAll, clearSelection, button("Batch Reboot"), button("Batch Upgrade")})
        batchRow->addWidget(b);
    batchRow->addStretch(1);
    batchLayout->addLayout(batchRow);
    layout->addWidget(batchGroup);

    // Takes up spare height at the bottom, so the groups stay together at the top of a tall
    // window.
    layout->addStretch(1);

    // Eight groups do not fit the Operations page of a 800-pixel window: scroll rather than
    // squeeze the form rows over each other.
    auto* scroll = new QScrollArea;
    scroll->setObjectName("talos.scroll");
    // Lets the page follow the width of the scroll area; without it the page would keep its own
    // size and not grow with the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the page, so deleting the returned widget also frees the
    // page and its handlers. Qt requires the page's layout to be in place before this call.
    scroll->setWidget(page);
    return scroll;
}

}  // namespace ui::operations::talos
