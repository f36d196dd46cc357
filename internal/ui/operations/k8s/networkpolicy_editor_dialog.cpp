// The network-policy editor dialog: policy fields, an ingress and an egress rule page, preview
// into the manifest editor and apply to the active cluster.
#include "ui/operations/k8s/networkpolicy_editor_dialog.h"

#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/modeless_dialog.h"
#include "ui/common/widget_rows.h"
#include "ui/operations/k8s/networkpolicy_yaml.h"
#include "ui/state/ui_state.h"

namespace ui::operations::k8s {

namespace {

using Rules = std::vector<netpolRule>;

// The new button has no parent here; Qt gives it to the page or dialog once the row joins that
// widget's layout, so a row that is never added would leave its buttons without an owner.
QPushButton* button(QHBoxLayout* row, const std::string& objectName, const char* text) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromStdString(objectName));
    row->addWidget(b);
    return b;
}

// RulePage holds one direction's rules and the widgets that edit them; its page owns it.
struct RulePage {
    uiState& ui;
    // Row n of the list shows rules[n]. Each change to the vector is followed by redraw(); without
    // it Update and Remove would act on a different rule from the one highlighted.
    Rules rules;
    QListWidget* list = nullptr;
    QComboBox* type = nullptr;
    QLineEdit* cidr = nullptr;
    QLineEdit* selKey = nullptr;
    QLineEdit* selValue = nullptr;
    QLineEdit* ports = nullptr;

    explicit RulePage(uiState& state) : ui(state) {}

    // Texts that do not matter to the chosen type are kept, so an "all" rule may still carry a
    // CIDR, which the YAML writer ignores. The braces fill netpolRule by position, so their order
    // must follow its declaration.
    netpolRule fromForm() const {
        return netpolRule{type->currentText().toStdString(), trimmedText(cidr), trimmedText(selKey),
                          trimmedText(selValue), trimmedText(ports)};
    }

    void redraw() {
        // Clearing drops the current row and reports -1 to showRule, which returns early, so the
        // form keeps its text while the list is rebuilt.
        list->clear();
        for (const auto& r : rules) list->addItem(QString::fromStdString(summary(r)));
    }

    // validRow is the list's current row when it shows a rule, else -1.
    int validRow() const {
        int row = list->currentRow();
        // The sign is tested before the cast, because -1 as size_t would be a huge index. The
        // upper bound keeps the row inside the vector.
        return row >= 0 && static_cast<size_t>(row) < rules.size() ? row : -1;
    }

    // showRule puts the rule of a new current row into the form.
    void showRule(int row) {
        if (row < 0 || static_cast<size_t>(row) >= rules.size()) return;
        const netpolRule& r = rules[static_cast<size_t>(row)];
        // The stored type came from this same combo box, so findText finds its entry; an unknown
        // text would give -1 and leave the box without a choice.
        type->setCurrentIndex(type->findText(QString::fromStdString(r.ruleType)));
        cidr->setText(QString::fromStdString(r.cidr));
        selKey->setText(QString::fromStdString(r.selKey));
        selValue->setText(QString::fromStdString(r.selValue));
        ports->setText(QString::fromStdString(r.ports));
    }

    void add() {
        rules.push_back(fromForm());
        redraw();
        // Selecting the new last row triggers showRule, which writes the stored, trimmed values
        // back into the form. With two rules before the call, count() is now 3 and row 2 becomes
        // current.
        list->setCurrentRow(list->count() - 1);
    }

    void update() {
        // The row has to be read before redraw(), which loses the selection.
        int row = validRow();
        if (row < 0) {
            ui.setStatus("Select a rule to update");
            return;
        }
        rules[static_cast<size_t>(row)] = fromForm();
        redraw();
    }

    void remove() {
        int row = validRow();
        if (row < 0) {
            ui.setStatus("Select a rule to remove");
            return;
        }
        // Later rules move up by one: removing row 1 of three puts the former rule 2 at index 1.
        // The form still shows the removed rule, so Add Rule can append it again.
        rules.erase(rules.begin() + row);
        redraw();
    }
};

// buildRulePage builds the page that edits one direction's rules ("ingress" or "egress") into
// *state, which the page owns.
QWidget* buildRulePage(uiState& ui, const std::string& dir, RulePage** state) {
    const std::string p = "netpol." + dir + ".";
    auto* page = new QWidget;
    // The click handlers below hold this raw pointer. The page owns the object and is also the
    // context of the connections, so neither outlives the page.
    auto* r = ownedBy(page, new RulePage(ui));
    *state = r;
    r->list = new QListWidget;
    r->list->setObjectName(QString::fromStdString(p + "rules"));
    r->type = new QComboBox;
    r->type->setObjectName(QString::fromStdString(p + "type"));
    // These texts are stored as ruleType and compared literally by summary() and netpolYAML(). A
    // text changed here alone would match no peer branch there, and the rule would be written
    // without a peer, admitting every address.
    r->type->addItems({"ipBlock", "podSelector", "namespaceSelector", "all"});
    r->cidr = lineEdit(p + "cidr", "", "10.0.0.0/8");
    r->selKey = lineEdit(p + "selKey", "", "app");
    r->selValue = lineEdit(p + "selValue", "", "frontend");
    r->ports = lineEdit(p + "ports", "443/tcp", "80/tcp,443/tcp");

    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(10);
    layout->addWidget(r->list);
    auto* form = new QFormLayout;
    form->addRow("Type", r->type);
    form->addRow("CIDR", r->cidr);
    form->addRow("Selector Key", r->selKey);
    form->addRow("Selector Value", r->selValue);
    form->addRow("Ports", r->ports);
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    auto* add = button(row, p + "add", "Add Rule");
    auto* update = button(row, p + "update", "Update Rule");
    auto* remove = button(row, p + "remove", "Remove Rule");
    row->addStretch(1);
    layout->addLayout(row);

    QObject::connect(r->list, &QListWidget::currentRowChanged, page,
                     [r](int current) { r->showRule(current); });
    QObject::connect(add, &QPushButton::clicked, page, [r] { r->add(); });
    QObject::connect(update, &QPushButton::clicked, page, [r] { r->update(); });
    QObject::connect(remove, &QPushButton::clicked, page, [r] { r->remove(); });
    return page;
}

// NetpolEditor holds the policy fields and both rule pages; the dialog owns it.
struct NetpolEditor {
    uiState& ui;
    QDialog* dialog = nullptr;
    QLineEdit* nsField = nullptr;
    QLineEdit* nameField = nullptr;
    QLineEdit* selKeyField = nullptr;
    QLineEdit* selValueField = nullptr;
    QCheckBox* ingressBox = nullptr;
    QCheckBox* egressBox = nullptr;
    RulePage* ingress = nullptr;
    RulePage* egress = nullptr;

    explicit NetpolEditor(uiState& state) : ui(state) {}

    // Takes the rules stored in the two pages, not their open form texts: a rule typed but not yet
    // added or updated is missing from the result. Checking is left to netpolYAML, whose error the
    // callers show.
    base::Result<std::string> generate() const {
        NetpolSpec s;
        s.ns = trimmedText(nsField);
        s.name = trimmedText(nameField);
        s.selKey = trimmedText(selKeyField);
        s.selValue = trimmedText(selValueField);
        // A checked direction without rules is still listed under policyTypes, which in Kubernetes
        // blocks that direction for the selected pods. An unchecked direction is left out together
        // with any rules its page holds.
        s.ingress = ingressBox->isChecked();
        s.egress = egressBox->isChecked();
        s.ingressRules = ingress->rules;
        s.egressRules = egress->rules;
        return netpolYAML(s);
    }

    void preview() {
        auto yaml = generate();
        if (!yaml.ok()) {
            ui.setStatusErr("Preview failed", yaml.error());
            return;
        }
        ui.manifestEditor->setPlainText(QString::fromStdString(*yaml));
        showOperationsSubView(ui, 3);
        ui.setStatus("NetworkPolicy YAML preview generated");
        // Closing comes last because the dialog owns this object; code after it must not count on
        // the members.
        dialog->close();
    }

    void apply() {
        auto yaml = generate();
        if (!yaml.ok()) {
            ui.setStatusErr("Apply failed", yaml.error());
            return;
        }
        // The text reaches the manifest editor before the cluster is asked, so after a failed
        // apply the user can still inspect what was sent.
        ui.manifestEditor->setPlainText(QString::fromStdString(*yaml));
        auto s = ui.app->KubeApply(ui.ctx, *yaml);
        // The audit entry is written before the result is tested, so failed applies are recorded
        // too, under "namespace/name".
        ui.recordAudit("ui.kube.netpol-apply", trimmedText(nsField) + "/" + trimmedText(nameField),
                       s);
        if (!s) {
            ui.setStatusErr("Apply networkpolicy failed", s.error());
            return;
        }
        ui.setStatus("NetworkPolicy applied");
        dialog->close();
    }
};

}  // namespace

void openNetworkPolicyEditor(uiState& ui, const std::string& ns, const std::string& name) {
    QDialog* dlg = newModelessDialog(ui, "netpol.dialog", "NetworkPolicy Editor", 700, 550);
    // The editor keeps a reference to ui and the dialog is modeless, so ui must outlive the
    // dialog, not just this call.
    auto* e = ownedBy(dlg, new NetpolEditor(ui));
    e->dialog = dlg;

    e->nsField = lineEdit("netpol.namespace", "");
    e->nsField->setText(QString::fromStdString(ns));
    e->nameField = lineEdit("netpol.name", "");
    e->nameField->setText(QString::fromStdString(name));
    e->selKeyField = lineEdit("netpol.selKey", "app");
    e->selValueField = lineEdit("netpol.selValue", "");
    e->ingressBox = new QCheckBox("Ingress");
    e->ingressBox->setObjectName("netpol.ingress");
    e->ingressBox->setChecked(true);
    e->egressBox = new QCheckBox("Egress");
    e->egressBox->setObjectName("netpol.egress");
    e->egressBox->setChecked(true);
    auto* tabs = new QTabWidget;
    // buildRulePage also sets e->ingress and e->egress. generate() dereferences both without a
    // test, so both pages must exist before a button can be clicked.
    tabs->addTab(buildRulePage(ui, "ingress", &e->ingress), "Ingress Rules");
    tabs->addTab(buildRulePage(ui, "egress", &e->egress), "Egress Rules");

    auto* layout = new QVBoxLayout(dlg);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* form = new QFormLayout;
    form->addRow("Namespace", e->nsField);
    form->addRow("Name", e->nameField);
    form->addRow("Pod Selector Key", e->selKeyField);
    form->addRow("Pod Selector Value", e->selValueField);
    // The empty widget makes this row a bare heading for the two check boxes placed below the
    // form.
    form->addRow("Policy Types", new QWidget);
    layout->addLayout(form);
    layout->addWidget(e->ingressBox);
    layout->addWidget(e->egressBox);
    layout->addWidget(tabs);
    auto* row = new QHBoxLayout;
    auto* preview = button(row, "netpol.preview", "Preview YAML");
    auto* apply = button(row, "netpol.apply", "Apply");
    auto* cancel = button(row, "netpol.cancel", "Cancel");
    row->addStretch(1);
    layout->addLayout(row);

    QObject::connect(preview, &QPushButton::clicked, dlg, [e] { e->preview(); });
    QObject::connect(apply, &QPushButton::clicked, dlg, [e] { e->apply(); });
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::close);
    dlg->show();
}

}  // namespace ui::operations::k8s
