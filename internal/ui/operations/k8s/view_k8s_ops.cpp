// The Kubernetes Resources sub-view: resource operations, apply file and quick-resource forms.
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "base/fileutil.h"
#include "base/regular_file.h"
#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/operations/k8s/quick_forms.h"
#include "ui/operations/k8s/view_k8s_ops.h"
#include "ui/state/ui_state.h"

namespace ui::operations::k8s {

namespace {

// The kinds that Inventory counts, in report order; the cluster-scoped ones take no namespace.
const struct {
    const char* type;
    bool namespaced;
} kInventoryKinds[] = {
    {"namespaces", false},
    {"nodes", false},
    {"deployments", true},
    {"statefulsets", true},
    {"daemonsets", true},
    {"jobs", true},
    {"cronjobs", true},
    {"pods", true},
    {"services", true},
    {"ingresses", true},
    {"configmaps", true},
    {"secrets", true},
    {"persistentvolumeclaims", true},
    {"persistentvolumes", false},
};

QPushButton* button(QHBoxLayout* row, const char* objectName, const char* text,
                    const char* tooltip) {
    auto* b = new QPushButton(text);
    b->setObjectName(objectName);
    b->setToolTip(tooltip);
    row->addWidget(b);
    return b;
}

// rowWidget is a form row's field that carries a horizontal row of widgets.
QWidget* rowWidget(QHBoxLayout*& row) {
    auto* w = new QWidget;
    row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    return w;
}

std::string inventoryReport(uiState& ui, const std::string& ns) {
    std::string report;
    for (const auto& k : kInventoryKinds) {
        const std::string resource = std::string(k.type) + (k.namespaced ? ":" + ns : "");
        auto names = ui.app->KubeList(ui.ctx, resource);
        if (!report.empty()) report += "\n";
        if (!names.ok()) {
            report += "[" + resource + "] error: " + names.error().text();
            continue;
        }
        report += "[" + resource + "] count=" + std::to_string(names->size());
        for (const auto& n : *names) report += "\n  - " + n;
    }
    return report;
}

}  // namespace

QWidget* buildK8sOpsView(uiState& ui) {
    // 1. Widgets.
    auto* resourceField =
        lineEdit("k8sops.resource", "pods:default", "e.g. pods:default or deployments");
    auto* nameField = lineEdit("k8sops.name", "", "resource name (for get/delete)");
    auto* nsField = lineEdit("k8sops.namespace", "default", "namespace");
    QHBoxLayout* actionsRow = nullptr;
    QWidget* actions = rowWidget(actionsRow);
    auto* listBtn = button(actionsRow, "k8sops.list", "List", "List resources of the given type");
    auto* inventoryBtn = button(actionsRow, "k8sops.inventory", "Inventory",
                                "Show inventory of all resource kinds in namespace");
    auto* fetchBtn = button(actionsRow, "k8sops.fetch", "Fetch YAML",
                            "Load resource YAML into the manifest editor");
    auto* deleteBtn = button(actionsRow, "k8sops.delete", "Delete",
                             "Delete the named resource (requires confirmation)");
    deleteBtn->setStyleSheet("color: #c00000;");
    actionsRow->addStretch(1);

    auto* pathField = lineEdit("k8sops.manifestPath", "", "/path/to/manifest.yaml");
    fitPlaceholder(pathField);
    QHBoxLayout* applyRow = nullptr;
    QWidget* applyWidget = rowWidget(applyRow);
    applyRow->addWidget(pathField);
    auto* applyBtn = button(applyRow, "k8sops.applyFile", "Apply File",
                            "Apply the manifest file to the active cluster");
    applyRow->addStretch(1);

    auto* kindSelector = new QComboBox;
    kindSelector->setObjectName("k8sops.kind");
    auto* formStack = new QStackedWidget;
    formStack->setObjectName("k8sops.forms");
    for (int k = 0; k < kQuickKindCount; ++k) {
        const auto kind = static_cast<QuickKind>(k);
        QuickForm form =
            kind == kQuickNetworkPolicy ? buildNetpolForm() : buildQuickForm(quickForms()[kind]);
        kindSelector->addItem(QString::fromStdString(quickForms()[kind].kind));
        formStack->addWidget(form.widget);
        connectQuickForm(ui, kind, form);
    }

    // 2. Handlers.
    QObject::connect(listBtn, &QPushButton::clicked, resourceField, [&ui, resourceField] {
        const std::string resource = trimmedText(resourceField);
        auto names = ui.app->KubeList(ui.ctx, resource);
        ui.recordAudit("ui.kube.list", resource,
                       names.ok() ? base::Status::success() : base::Status(names.error()));
        if (!names.ok()) {
            ui.setStatusErr("Kubernetes list failed", names.error());
            return;
        }
        setOpsText(ui, base::join(*names, "\n"));
        ui.setStatus("Loaded " + std::to_string(names->size()) + " " + resource);
    });
    QObject::connect(inventoryBtn, &QPushButton::clicked, nsField, [&ui, nsField] {
        const std::string ns = trimmedText(nsField);
        if (ns.empty()) {
            ui.setStatus("Set inventory namespace");
            return;
        }
        const std::string report = inventoryReport(ui, ns);
        ui.recordAudit("ui.kube.inventory", ns, base::Status::success());
        setOpsText(ui, report);
        ui.setStatus("Inventory loaded");
    });
    QObject::connect(
        fetchBtn, &QPushButton::clicked, resourceField, [&ui, resourceField, nameField] {
            const std::string resource = trimmedText(resourceField);
            const std::string name = trimmedText(nameField);
            if (resource.empty() || name.empty()) {
                ui.setStatus("Set resource and name");
                return;
            }
            auto yaml = ui.app->KubeGetResourceYAML(ui.ctx, resource, name);
            ui.recordAudit("ui.kube.get", resource + "/" + name,
                           yaml.ok() ? base::Status::success() : base::Status(yaml.error()));
            if (!yaml.ok()) {
                ui.setStatusErr("Fetch YAML failed", yaml.error());
                return;
            }
            ui.manifestEditor->setPlainText(QString::fromStdString(*yaml));
            if (ui.opsSelector != nullptr) ui.opsSelector->setCurrentIndex(3);
            ui.setStatus("Resource YAML loaded");
        });
    QObject::connect(deleteBtn, &QPushButton::clicked, resourceField,
                     [&ui, resourceField, nameField] {
                         const std::string resource = trimmedText(resourceField);
                         const std::string name = trimmedText(nameField);
                         if (resource.empty() || name.empty()) {
                             ui.setStatus("Set resource and name");
                             return;
                         }
                         const std::string target = resource + "/" + name;
                         if (!ui.confirmDanger("Delete resource " + target + "?")) {
                             ui.setStatus("Resource delete cancelled");
                             return;
                         }
                         auto s = ui.app->KubeDelete(ui.ctx, resource, name);
                         ui.recordAudit("ui.kube.delete", target, s);
                         if (!s) {
                             ui.setStatusErr("Delete resource failed", s.error());
                             return;
                         }
                         ui.setStatus("Resource deleted");
                     });
    QObject::connect(applyBtn, &QPushButton::clicked, pathField, [&ui, pathField] {
        // The path is used as typed: no "~" expansion, relative to the working directory.
        const std::string path = trimmedText(pathField);
        if (path.empty()) {
            ui.setStatus("Set manifest path");
            return;
        }
        auto bytes = base::readRegularFile(path, base::kConfigFileLimit);
        if (!bytes.ok()) {
            ui.setStatusErr("Read manifest failed", bytes.error());
            return;
        }
        auto s = ui.app->KubeApply(ui.ctx, *bytes);
        ui.recordAudit("ui.kube.apply-file", path, s);
        if (!s) {
            ui.setStatusErr("Apply failed", s.error());
            return;
        }
        ui.setStatus("Manifest applied");
    });
    QObject::connect(kindSelector, &QComboBox::currentIndexChanged, formStack,
                     &QStackedWidget::setCurrentIndex);

    // 3. Layout.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);

    auto* opsBox = new QGroupBox("Resource Operations");
    auto* opsForm = new QFormLayout(opsBox);
    opsForm->addRow("Resource", resourceField);
    opsForm->addRow("Name (optional)", nameField);
    opsForm->addRow("Namespace", nsField);
    opsForm->addRow("Actions", actions);
    layout->addWidget(opsBox);

    auto* applyBox = new QGroupBox("Apply Manifest");
    auto* applyForm = new QFormLayout(applyBox);
    applyForm->addRow("Manifest Path", applyWidget);
    layout->addWidget(applyBox);

    auto* quickBox = new QGroupBox("Quick Resource");
    auto* quickLayout = new QVBoxLayout(quickBox);
    quickLayout->addWidget(kindSelector);
    quickLayout->addWidget(formStack);
    layout->addWidget(quickBox);
    layout->addStretch(1);
    return page;
}

}  // namespace ui::operations::k8s
