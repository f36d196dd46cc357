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
    if (fx.output) setOpsText(ui, *fx.output);
    if (fx.error)
        ui.setStatusErr(fx.status, *fx.error);
    else
        ui.setStatus(fx.status);
}

}  // namespace

QWidget* buildTalosOpsView(uiState& ui) {
    auto* page = new QWidget;
    page->setObjectName("talos.page");

    auto* node = lineEdit("talos.node", "", "Talos node IP or hostname");
    node->setToolTip("Enter the IP or hostname of the Talos node to operate on");
    auto* image =
        lineEdit("talos.image", DefaultInstallerImage, "ghcr.io/siderolabs/installer:version");
    auto* upgradeOverride = lineEdit("talos.upgradeOverride", "false", "true or false");
    auto* path = lineEdit("talos.configPath", "", "/path/to/machine-config.yaml");
    path->setToolTip("Path to the machine configuration YAML file");
    auto* noReboot = lineEdit("talos.noReboot", "true", "true or false");
    auto* applyOverride = lineEdit("talos.applyOverride", "false", "true or false");
    auto* nodeB = lineEdit("talos.nodeB", "", "Second node IP (for diff)");

    auto* batchList = new QListWidget;
    batchList->setObjectName("talos.batchList");
    batchList->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto readInputs = [=] {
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
    };

    // Every table action gets its button and the one runner.
    std::map<std::string, QPushButton*> buttons;
    for (const TalosAction& action : talosActions()) {
        auto* b = new QPushButton(QString::fromStdString(action.label));
        if (!action.tooltip.empty()) b->setToolTip(QString::fromStdString(action.tooltip));
        if (action.destructive) b->setStyleSheet("color: #c00000;");
        const TalosAction* a = &action;
        QObject::connect(b, &QPushButton::clicked, page, [&ui, a, readInputs] {
            show(ui, runTalosAction(*a, readInputs(), *ui.app, ui.ctx, ui.confirmDanger,
                                    ui.activeCluster));
        });
        buttons[action.label] = b;
    }
    auto button = [&](const char* label) { return buttons.at(label); };

    auto* loadNodes = new QPushButton("Load Nodes");
    auto* selectAll = new QPushButton("Select All");
    auto* clearSelection = new QPushButton("Clear");
    QObject::connect(loadNodes, &QPushButton::clicked, page, [&ui, batchList] {
        auto nodes = ui.app->TalosNodes(ui.ctx);
        if (!nodes) {
            ui.setStatusErr("Talos node list failed", nodes.error());
            return;
        }
        std::vector<ListRow> rows;
        rows.reserve(nodes->size());
        for (const std::string& n : *nodes) rows.push_back({n, ""});
        fillList(batchList, rows);
        ui.setStatus(fmt::format("Loaded {} nodes", nodes->size()));
    });
    QObject::connect(selectAll, &QPushButton::clicked, page, [batchList] {
        for (int i = 0; i < batchList->count(); ++i) batchList->item(i)->setSelected(true);
    });
    QObject::connect(clearSelection, &QPushButton::clicked, page,
                     [batchList] { batchList->clearSelection(); });

    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);

    auto* nodeForm = new QFormLayout;
    nodeForm->addRow("Node", node);
    layout->addLayout(nodeForm);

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
    upgradeForm->addRow("Image", image);
    upgradeForm->addRow("Allow Control Plane", upgradeOverride);
    upgradeForm->addRow(buttonRowWidget({button("Upgrade Node")}));
    layout->addWidget(upgradeGroup);

    auto* configGroup = new QGroupBox("Machine Config");
    auto* configForm = new QFormLayout(configGroup);
    configForm->addRow("Config Path", path);
    configForm->addRow("No Reboot", noReboot);
    configForm->addRow("Allow Control Plane", applyOverride);
    configForm->addRow(buttonRowWidget({button("Get Config"), button("Apply Config")}));
    layout->addWidget(configGroup);

    // "&&" shows one "&"; a single one would be taken for a mnemonic.
    auto* metricsGroup = new QGroupBox("Metrics && Diff");
    auto* metricsForm = new QFormLayout(metricsGroup);
    metricsForm->addRow("Node B", nodeB);
    metricsForm->addRow(buttonRowWidget({button("Node Metrics"), button("Config Diff")}));
    layout->addWidget(metricsGroup);

    auto* batchGroup = new QGroupBox("Batch Operations");
    auto* batchLayout = new QVBoxLayout(batchGroup);
    batchLayout->addWidget(batchList);
    auto* batchRow = new QHBoxLayout;
    for (QPushButton* b :
         {loadNodes, selectAll, clearSelection, button("Batch Reboot"), button("Batch Upgrade")})
        batchRow->addWidget(b);
    batchRow->addStretch(1);
    batchLayout->addLayout(batchRow);
    layout->addWidget(batchGroup);

    layout->addStretch(1);

    // Eight groups do not fit the Operations page of a 800-pixel window: scroll rather than
    // squeeze the form rows over each other.
    auto* scroll = new QScrollArea;
    scroll->setObjectName("talos.scroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    return scroll;
}

}  // namespace ui::operations::talos
