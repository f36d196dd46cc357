// The Kubernetes Resources sub-view: resource operations, apply file and quick-resource forms.
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>

#include "base/fileutil.h"
#include "base/regular_file.h"
#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/manifest_text.h"
#include "ui/common/widget_rows.h"
#include "ui/operations/k8s/quick_forms.h"
#include "ui/operations/k8s/view_k8s_ops.h"
#include "ui/state/ui_state.h"

namespace ui::operations::k8s {

namespace {

// The kinds that Inventory counts, in report order; the cluster-scoped ones take no namespace.
const struct {
    // The type as KubeList takes it, and also the heading of its section in the report.
    const char* type;
    // Decides whether ":" and the namespace are appended: with "default", pods become
    // "pods:default" while nodes stay "nodes".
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

// The button is created without a parent. It gets one from addWidget, because the row is already
// installed on the widget that rowWidget made.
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
    // Constructing the layout on w installs it there, so widgets added through row become children
    // of w. The caller's pointer is an output and is overwritten.
    row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    return w;
}

// Asks for one kind after the other and writes one section each, such as "[pods:default] count=2"
// followed by a "  - name" line per object. A kind that fails gets an error line in its place, so
// one refused type does not hide the others.
std::string inventoryReport(uiState& ui, const std::string& ns) {
    std::string report;
    for (const auto& k : kInventoryKinds) {
        const std::string resource = std::string(k.type) + (k.namespaced ? ":" + ns : "");
        auto names = ui.app->KubeList(ui.ctx, resource);
        // The separator goes before each section but the first, so the report does not end in a
        // line feed.
        if (!report.empty()) report += "\n";
        if (!names.ok()) {
            report += "[" + resource + "] error: " + names.error().text();
            // A failed result holds no list, so the count and the names below must be skipped.
            continue;
        }
        report += "[" + resource + "] count=" + std::to_string(names->size());
        for (const auto& n : *names) report += "\n  - " + n;
    }
    return report;
}

// K8sPage holds the sub-view's fields and its handlers; the page widget owns it.
struct K8sPage {
    // Held by reference, so the state must outlive the page.
    uiState& ui;
    // Null until buildK8sOpsView assigns them; it does so before it connects the handlers that
    // read them.
    QLineEdit *resourceField = nullptr, *nameField = nullptr, *nsField = nullptr;
    QLineEdit* pathField = nullptr;

    explicit K8sPage(uiState& u) : ui(u) {}

    // resourceAndName reads both fields; empty when either is, after "Set resource and name".
    std::optional<std::pair<std::string, std::string>> resourceAndName() const {
        std::string resource = trimmedText(resourceField), name = trimmedText(nameField);
        if (!resource.empty() && !name.empty()) return std::pair{resource, name};
        // The status is set here, so callers just return when they get nothing.
        ui.setStatus("Set resource and name");
        return std::nullopt;
    }

    void list() {
        const std::string resource = trimmedText(resourceField);
        auto names = ui.app->KubeList(ui.ctx, resource);
        // Recorded before the result is checked, so a failed list is in the audit too.
        ui.recordAudit("ui.kube.list", resource, base::statusOf(names));
        if (!names.ok()) return ui.setStatusErr("Kubernetes list failed", names.error());
        setOpsText(ui, base::join(*names, "\n"));
        // The resource is shown as typed, for example "Loaded 3 pods:default".
        ui.setStatus("Loaded " + std::to_string(names->size()) + " " + resource);
    }

    // Takes its namespace from the namespace field alone; a ":namespace" typed into the resource
    // field plays no part here.
    void inventory() {
        const std::string ns = trimmedText(nsField);
        if (ns.empty()) return ui.setStatus("Set inventory namespace");
        const std::string report = inventoryReport(ui, ns);
        ui.recordAudit("ui.kube.inventory", ns, base::Status::success());
        setOpsText(ui, report);
        ui.setStatus("Inventory loaded");
    }

    void fetch() {
        auto target = resourceAndName();
        if (!target) return;
        // Both names refer into target, which therefore has to live until the end of the handler.
        const auto& [resource, name] = *target;
        auto yaml = ui.app->KubeGetResourceYAML(ui.ctx, resource, name);
        ui.recordAudit("ui.kube.get", resource + "/" + name, base::statusOf(yaml));
        if (!yaml.ok()) return ui.setStatusErr("Fetch YAML failed", yaml.error());
        // When the text is not taken over, the handler stops without switching the selector or
        // reporting success.
        if (!loadManifestText(ui, *yaml)) return;
        // Switched only once the text is loaded. The selector may be absent, and the fetch still
        // completes then.
        if (ui.opsSelector != nullptr) ui.opsSelector->setCurrentIndex(3);
        ui.setStatus("Resource YAML loaded");
    }

    void remove() {
        auto target = resourceAndName();
        if (!target) return;
        const auto& [resource, name] = *target;
        // Built once, so the question and the audit entry name the same object, for example
        // "pods:default/web".
        const std::string shown = resource + "/" + name;
        // Asked before the cluster is called; a refusal leaves the resource alone and writes no
        // audit entry.
        if (!ui.confirmDanger("Delete resource " + shown + "?"))
            return ui.setStatus("Resource delete cancelled");
        auto s = ui.app->KubeDelete(ui.ctx, resource, name);
        ui.recordAudit("ui.kube.delete", shown, s);
        if (!s) return ui.setStatusErr("Delete resource failed", s.error());
        ui.setStatus("Resource deleted");
    }

    void applyFile() {
        // The path is used as typed: no "~" expansion, relative to the working directory.
        const std::string path = trimmedText(pathField);
        if (path.empty()) return ui.setStatus("Set manifest path");
        // A file that cannot be read, or is refused by the reader, ends the handler before
        // anything is sent, and no audit entry is written.
        auto bytes = base::readRegularFile(path, base::kConfigFileLimit);
        if (!bytes.ok()) return ui.setStatusErr("Read manifest failed", bytes.error());
        auto s = ui.app->KubeApply(ui.ctx, *bytes);
        // The entry names the path, not the content of the manifest.
        ui.recordAudit("ui.kube.apply-file", path, s);
        if (!s) return ui.setStatusErr("Apply failed", s.error());
        ui.setStatus("Manifest applied");
    }
};

}  // namespace

// Builds the widgets first, then connects them, then lays them out. What it returns is the scroll
// area around the page, not the page itself.
QWidget* buildK8sOpsView(uiState& ui) {
    auto* page = new QWidget;
    // The handlers' object is tied to the page, so the raw pointer p stays usable for as long as
    // the page exists.
    auto* p = ownedBy(page, new K8sPage(ui));

    // 1. Widgets.
    p->resourceField =
        lineEdit("k8sops.resource", "pods:default", "e.g. pods:default or deployments");
    p->nameField = lineEdit("k8sops.name", "", "resource name (for get/delete)");
    p->nsField = lineEdit("k8sops.namespace", "default", "namespace");
    // Filled in by rowWidget, which has to run before the first button is added to the row.
    QHBoxLayout* actionsRow = nullptr;
    QWidget* actions = rowWidget(actionsRow);
    auto* listBtn = button(actionsRow, "k8sops.list", "List", "List resources of the given type");
    auto* inventoryBtn = button(actionsRow, "k8sops.inventory", "Inventory",
                                "Show inventory of all resource kinds in namespace");
    auto* fetchBtn = button(actionsRow, "k8sops.fetch", "Fetch YAML",
                            "Load resource YAML into the manifest editor");
    auto* deleteBtn = button(actionsRow, "k8sops.delete", "Delete",
                             "Delete the named resource (requires confirmation)");
    markDestructive(deleteBtn);
    // Takes the spare width, so the buttons stay together at the left.
    actionsRow->addStretch(1);

    p->pathField = lineEdit("k8sops.manifestPath", "", "/path/to/manifest.yaml");
    QHBoxLayout* applyRow = nullptr;
    QWidget* applyWidget = rowWidget(applyRow);
    applyRow->addWidget(p->pathField);
    auto* applyBtn = button(applyRow, "k8sops.applyFile", "Apply File",
                            "Apply the manifest file to the active cluster");
    applyRow->addStretch(1);
    growField(applyRow, p->pathField);

    auto* kindSelector = new QComboBox;
    kindSelector->setObjectName("k8sops.kind");
    auto* formStack = new QStackedWidget;
    formStack->setObjectName("k8sops.forms");
    // Adds one selector entry and one stack page per turn, so a kind has the same index in both:
    // kQuickSecret is entry 3 and page 3. The connection made further down depends on this.
    for (int k = 0; k < kQuickKindCount; ++k) {
        const auto kind = static_cast<QuickKind>(k);
        // The network policy has a builder of its own; the other kinds are built from their entry
        // in quickForms. The selector text comes from that table in both cases.
        QuickForm form =
            kind == kQuickNetworkPolicy ? buildNetpolForm() : buildQuickForm(quickForms()[kind]);
        kindSelector->addItem(QString::fromStdString(quickForms()[kind].kind));
        formStack->addWidget(form.widget);
        connectQuickForm(ui, kind, form);
    }

    // 2. Handlers.
    auto on = [page, p](QPushButton* b, void (K8sPage::*fn)()) {
        // With page as context object the connection ends when the page is destroyed, so p is not
        // used after that. The lambda copies p and fn, since the locals are gone when a click
        // arrives.
        QObject::connect(b, &QPushButton::clicked, page, [p, fn] { (p->*fn)(); });
    };
    on(listBtn, &K8sPage::list);
    on(inventoryBtn, &K8sPage::inventory);
    on(fetchBtn, &K8sPage::fetch);
    on(deleteBtn, &K8sPage::remove);
    on(applyBtn, &K8sPage::applyFile);
    // Connected after the loop without a first call: the first item added is already current in
    // the selector, and so is the first page in the stack.
    QObject::connect(kindSelector, &QComboBox::currentIndexChanged, formStack,
                     &QStackedWidget::setCurrentIndex);

    // 3. Layout.
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);

    auto* opsBox = new QGroupBox("Resource Operations");
    auto* opsForm = new QFormLayout(opsBox);
    opsForm->addRow("Resource", p->resourceField);
    opsForm->addRow("Name (optional)", p->nameField);
    opsForm->addRow("Namespace", p->nsField);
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
    // Absorbs spare height, so the groups keep to the top on a tall window.
    layout->addStretch(1);

    // At the window's minimum height the three groups do not fit above the output box: scroll
    // rather than squeeze the quick form's rows over each other.
    auto* scroll = new QScrollArea;
    scroll->setObjectName("k8s.scroll");
    // Lets the page follow the width of the view instead of staying at its size hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Hands the page to the scroll area. This comes last because a widget whose layout is set
    // after setWidget does not become visible.
    scroll->setWidget(page);
    return scroll;
}

}  // namespace ui::operations::k8s
