// The network-policy editor dialog: policy fields, an ingress and an egress rule page, preview
// into the manifest editor and apply to the active cluster.
#include "ui/operations/k8s/networkpolicy_editor_dialog.h"

#include <memory>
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
#include "ui/common/widget_rows.h"
#include "ui/operations/k8s/networkpolicy_yaml.h"
#include "ui/state/ui_state.h"

namespace ui::operations::k8s {

namespace {

using Rules = std::vector<netpolRule>;

QPushButton* button(QHBoxLayout* row, const std::string& objectName, const char* text) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromStdString(objectName));
    row->addWidget(b);
    return b;
}

// buildRulePage builds the page that edits one direction's rules ("ingress" or "egress").
QWidget* buildRulePage(uiState& ui, const std::string& dir, const std::shared_ptr<Rules>& rules) {
    const std::string p = "netpol." + dir + ".";
    auto* list = new QListWidget;
    list->setObjectName(QString::fromStdString(p + "rules"));
    auto* type = new QComboBox;
    type->setObjectName(QString::fromStdString(p + "type"));
    type->addItems({"ipBlock", "podSelector", "namespaceSelector", "all"});
    auto* cidr = lineEdit(p + "cidr", "", "10.0.0.0/8");
    auto* selKey = lineEdit(p + "selKey", "", "app");
    auto* selValue = lineEdit(p + "selValue", "", "frontend");
    auto* ports = lineEdit(p + "ports", "443/tcp", "80/tcp,443/tcp");

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(10);
    layout->addWidget(list);
    auto* form = new QFormLayout;
    form->addRow("Type", type);
    form->addRow("CIDR", cidr);
    form->addRow("Selector Key", selKey);
    form->addRow("Selector Value", selValue);
    form->addRow("Ports", ports);
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    auto* add = button(row, p + "add", "Add Rule");
    auto* update = button(row, p + "update", "Update Rule");
    auto* remove = button(row, p + "remove", "Remove Rule");
    row->addStretch(1);
    layout->addLayout(row);

    auto fromForm = [=] {
        return netpolRule{type->currentText().toStdString(), trimmedText(cidr), trimmedText(selKey),
                          trimmedText(selValue), trimmedText(ports)};
    };
    auto redraw = [=] {
        list->clear();
        for (const auto& r : *rules) list->addItem(QString::fromStdString(summary(r)));
    };
    auto validRow = [=] {
        int row = list->currentRow();
        return row >= 0 && static_cast<size_t>(row) < rules->size() ? row : -1;
    };
    QObject::connect(list, &QListWidget::currentRowChanged, page, [=](int row) {
        if (row < 0 || static_cast<size_t>(row) >= rules->size()) return;
        const netpolRule& r = (*rules)[static_cast<size_t>(row)];
        type->setCurrentIndex(type->findText(QString::fromStdString(r.ruleType)));
        cidr->setText(QString::fromStdString(r.cidr));
        selKey->setText(QString::fromStdString(r.selKey));
        selValue->setText(QString::fromStdString(r.selValue));
        ports->setText(QString::fromStdString(r.ports));
    });
    QObject::connect(add, &QPushButton::clicked, page, [=] {
        rules->push_back(fromForm());
        redraw();
        list->setCurrentRow(list->count() - 1);
    });
    QObject::connect(update, &QPushButton::clicked, page, [=, &ui] {
        int row = validRow();
        if (row < 0) {
            ui.setStatus("Select a rule to update");
            return;
        }
        (*rules)[static_cast<size_t>(row)] = fromForm();
        redraw();
    });
    QObject::connect(remove, &QPushButton::clicked, page, [=, &ui] {
        int row = validRow();
        if (row < 0) {
            ui.setStatus("Select a rule to remove");
            return;
        }
        rules->erase(rules->begin() + row);
        redraw();
    });
    return page;
}

}  // namespace

void openNetworkPolicyEditor(uiState& ui, const std::string& ns, const std::string& name) {
    auto ingressRules = std::make_shared<Rules>();
    auto egressRules = std::make_shared<Rules>();

    auto* dlg = new QDialog;
    dlg->setObjectName("netpol.dialog");
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle("NetworkPolicy Editor");
    dlg->resize(700, 550);

    auto* nsField = lineEdit("netpol.namespace", "");
    nsField->setText(QString::fromStdString(ns));
    auto* nameField = lineEdit("netpol.name", "");
    nameField->setText(QString::fromStdString(name));
    auto* selKeyField = lineEdit("netpol.selKey", "app");
    auto* selValueField = lineEdit("netpol.selValue", "");
    auto* ingressBox = new QCheckBox("Ingress");
    ingressBox->setObjectName("netpol.ingress");
    ingressBox->setChecked(true);
    auto* egressBox = new QCheckBox("Egress");
    egressBox->setObjectName("netpol.egress");
    egressBox->setChecked(true);
    auto* tabs = new QTabWidget;
    tabs->addTab(buildRulePage(ui, "ingress", ingressRules), "Ingress Rules");
    tabs->addTab(buildRulePage(ui, "egress", egressRules), "Egress Rules");

    auto* layout = new QVBoxLayout(dlg);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* form = new QFormLayout;
    form->addRow("Namespace", nsField);
    form->addRow("Name", nameField);
    form->addRow("Pod Selector Key", selKeyField);
    form->addRow("Pod Selector Value", selValueField);
    form->addRow("Policy Types", new QWidget);
    layout->addLayout(form);
    layout->addWidget(ingressBox);
    layout->addWidget(egressBox);
    layout->addWidget(tabs);
    auto* row = new QHBoxLayout;
    auto* preview = button(row, "netpol.preview", "Preview YAML");
    auto* apply = button(row, "netpol.apply", "Apply");
    auto* cancel = button(row, "netpol.cancel", "Cancel");
    row->addStretch(1);
    layout->addLayout(row);

    auto generate = [=] {
        NetpolSpec s;
        s.ns = trimmedText(nsField);
        s.name = trimmedText(nameField);
        s.selKey = trimmedText(selKeyField);
        s.selValue = trimmedText(selValueField);
        s.ingress = ingressBox->isChecked();
        s.egress = egressBox->isChecked();
        s.ingressRules = *ingressRules;
        s.egressRules = *egressRules;
        return netpolYAML(s);
    };
    QObject::connect(preview, &QPushButton::clicked, dlg, [=, &ui] {
        auto yaml = generate();
        if (!yaml.ok()) {
            ui.setStatusErr("Preview failed", yaml.error());
            return;
        }
        ui.manifestEditor->setPlainText(QString::fromStdString(*yaml));
        showOperationsSubView(ui, 3);
        ui.setStatus("NetworkPolicy YAML preview generated");
        dlg->close();
    });
    QObject::connect(apply, &QPushButton::clicked, dlg, [=, &ui] {
        auto yaml = generate();
        if (!yaml.ok()) {
            ui.setStatusErr("Apply failed", yaml.error());
            return;
        }
        ui.manifestEditor->setPlainText(QString::fromStdString(*yaml));
        auto s = ui.app->KubeApply(ui.ctx, *yaml);
        ui.recordAudit("ui.kube.netpol-apply", trimmedText(nsField) + "/" + trimmedText(nameField),
                       s);
        if (!s) {
            ui.setStatusErr("Apply networkpolicy failed", s.error());
            return;
        }
        ui.setStatus("NetworkPolicy applied");
        dlg->close();
    });
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::close);
    dlg->show();
}

}  // namespace ui::operations::k8s
