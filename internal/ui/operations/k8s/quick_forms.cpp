// The quick-resource forms: one form per kind, Load into the manifest editor, Apply of the kind's
// template, and the NetworkPolicy form's Advanced Editor.
#include "ui/operations/k8s/quick_forms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/manifest_text.h"
#include "ui/common/widget_rows.h"
#include "ui/operations/k8s/networkpolicy_editor_dialog.h"
#include "ui/operations/k8s/policy_checks.h"
#include "ui/state/ui_state.h"

namespace ui::operations::k8s {

namespace {

// checkFields runs the form's own check (RoleBinding, NetworkPolicy); the other kinds send their
// values as typed and let the cluster judge them.
bool checkFields(uiState& ui, QuickKind kind, const std::vector<std::string>& v) {
    // The indexes follow the label order in quickForms(): v[4] is Role Kind here, and v[4] to v[7]
    // are the two CIDRs and the two ports for NetworkPolicy. Reordering labels means changing them
    // here as well.
    if (kind == kQuickRoleBinding) {
        if (auto s = validateRoleKind(v[4]); !s) {
            ui.setStatusErr("RoleBinding validation failed", s.error());
            return false;
        }
    } else if (kind == kQuickNetworkPolicy) {
        if (auto s = validatePolicyInputs(v[4], v[5], v[6], v[7]); !s) {
            ui.setStatusErr("NetworkPolicy validation failed", s.error());
            return false;
        }
    }
    return true;
}

// confirmReplace asks before an apply that would update a live object: the update replaces it
// whole, so data keys, labels and annotations that the form does not write would be lost.
bool confirmReplace(uiState& ui, const QuickFormSpec& spec, const std::string& ns,
                    const std::string& name) {
    // The resource is addressed as type and namespace joined by a colon, for example
    // "configmaps:default", with the name passed separately.
    auto live = ui.app->KubeGetResourceYAML(ui.ctx, spec.loadType + ":" + ns, name);
    if (!live.ok()) return true;  // nothing to replace: the apply creates it
    return ui.confirmDanger(spec.kind + " " + ns + "/" + name +
                            " already exists. Replace it whole? Data keys, labels and "
                            "annotations that this form does not write will be lost.");
}

// Runs from the cheapest check to the costliest: blank fields, the kind's own check, the question
// about a live object, then the apply. Each step can end the run with a status message and leaves
// the cluster unchanged.
void applyQuickForm(uiState& ui, QuickKind kind, const std::vector<QLineEdit*>& fields) {
    const QuickFormSpec& spec = quickForms()[kind];
    std::vector<std::string> v;
    v.reserve(fields.size());
    for (const auto* f : fields) v.push_back(trimmedText(f));
    // The first spec.required fields are mandatory, so optional ones must come last in the label
    // list. ConfigMap requires 3 of 4: an empty Value passes, an empty Key stops here.
    for (size_t i = 0; i < spec.required; ++i) {
        if (v[i].empty()) {
            ui.setStatus(spec.guard);
            return;
        }
    }
    if (!checkFields(ui, kind, v)) return;
    if (!confirmReplace(ui, spec, v[0], v[1])) {
        ui.setStatus(spec.kind + " apply cancelled");
        return;
    }
    const std::string manifest = quickManifest(kind, v);
    // The editor receives the manifest before the apply, so a rejected one stays there to be
    // corrected.
    ui.manifestEditor->setPlainText(QString::fromStdString(manifest));
    if (auto s = ui.app->KubeApply(ui.ctx, manifest); !s) {
        ui.setStatusErr(spec.failurePrefix, s.error());
        return;
    }
    ui.setStatus(spec.success);
}

// loadConfigMap runs Load and then copies data[Key] of whatever the editor holds into Value.
void loadConfigMap(uiState& ui, const QuickForm& form) {
    loadResourceYAML(ui, "configmaps", form.fields[0], form.fields[1], "ConfigMap");
    const std::string key = trimmedText(form.fields[2]);
    if (key.empty()) return;
    auto value = configMapDataValue(ui.manifestEditor->toPlainText().toStdString(), key);
    // Without a plain value under the key, the Value field keeps its text; a key holding an empty
    // string does clear it.
    if (value) form.fields[3]->setText(QString::fromStdString(*value));
}

}  // namespace

QuickForm buildQuickForm(const QuickFormSpec& spec) {
    QuickForm form;
    form.widget = new QWidget;
    auto* layout = new QFormLayout(form.widget);
    // Labels and presets are parallel lists, so each label needs a preset, even an empty one.
    for (size_t i = 0; i < spec.labels.size(); ++i) {
        auto* edit = new QLineEdit(QString::fromStdString(spec.presets[i]));
        edit->setObjectName(QString::fromStdString("quick." + spec.kind + "." + spec.labels[i]));
        // A secret's value must not be readable over the user's shoulder while it is typed.
        if (spec.kind == "Secret" && spec.labels[i] == "Value")
            edit->setEchoMode(QLineEdit::Password);
        layout->addRow(QString::fromStdString(spec.labels[i]), edit);
        // A field's position equals its label's position. The templates, the checks and the Load
        // handler all address fields by that number.
        form.fields.push_back(edit);
    }
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    auto button = [&](const char* text) {
        auto* b = new QPushButton(text);
        b->setObjectName(QString::fromStdString("quick." + spec.kind + ".") + text);
        row->addWidget(b);
        return b;
    };
    form.load = button("Load");
    form.apply = button("Apply");
    // Other kinds keep advanced null, which connectQuickForm tests before wiring it.
    if (spec.kind == "NetworkPolicy") {
        form.advanced = button("Advanced Editor");
        form.advanced->setToolTip("Open multi-rule NetworkPolicy editor");
    }
    row->addStretch(1);
    layout->addRow("Actions", actions);
    return form;
}

QuickForm buildNetpolForm() {
    return buildQuickForm(quickForms()[kQuickNetworkPolicy]);
}

void loadResourceYAML(uiState& ui, const std::string& loadType, QLineEdit* nsField,
                      QLineEdit* nameField, const std::string& kind) {
    const std::string ns = trimmedText(nsField), name = trimmedText(nameField);
    if (ns.empty() || name.empty()) {
        ui.setStatus("Set " + base::toLower(kind) + " namespace and name");
        return;
    }
    auto yaml = ui.app->KubeGetResourceYAML(ui.ctx, loadType + ":" + ns, name);
    if (!yaml.ok()) {
        ui.setStatusErr("Load " + kind + " failed", yaml.error());
        return;
    }
    // When the text is not taken over, the view does not switch and no "loaded" status appears.
    if (!loadManifestText(ui, *yaml)) return;
    // The selector may be null; the load then still succeeds without changing the view.
    if (ui.opsSelector != nullptr) ui.opsSelector->setCurrentIndex(3);
    ui.setStatus(kind + " loaded");
}

void connectQuickForm(uiState& ui, QuickKind kind, const QuickForm& form) {
    // Keeping a reference in the Load handler works because quickForms() returns a static list
    // that lives until the program ends.
    const QuickFormSpec& spec = quickForms()[kind];
    if (kind == kQuickConfigMap) {
        QObject::connect(form.load, &QPushButton::clicked, form.widget,
                         [&ui, form] { loadConfigMap(ui, form); });
    } else {
        // The form is captured by value, so the caller's QuickForm may go away; its pointers stay
        // usable while form.widget lives, and that widget is the connection's context.
        QObject::connect(form.load, &QPushButton::clicked, form.widget, [&ui, &spec, form] {
            loadResourceYAML(ui, spec.loadType, form.fields[0], form.fields[1], spec.kind);
        });
    }
    QObject::connect(form.apply, &QPushButton::clicked, form.widget,
                     [&ui, kind, fields = form.fields] { applyQuickForm(ui, kind, fields); });
    if (form.advanced != nullptr) {
        QObject::connect(form.advanced, &QPushButton::clicked, form.widget, [&ui, form] {
            // The fields are read at the click, so the editor opens with the namespace and name as
            // they are then, even if blank.
            openNetworkPolicyEditor(ui, trimmedText(form.fields[0]), trimmedText(form.fields[1]));
        });
    }
}

}  // namespace ui::operations::k8s
