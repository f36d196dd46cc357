// The advanced pod creator of Pod Tools: a form that previews or applies a Pod or a Deployment.
#include "ui/operations/podtools/pod_creator.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/operations/podtools/pod_manifest.h"
#include "ui/state/ui_state.h"

namespace ui::operations::podtools {

namespace {

// A multi-line input without a parent; the layout it is added to later supplies one. maxHeight is
// in pixels, and longer text scrolls inside the box.
QPlainTextEdit* textBox(const char* objectName, const char* placeholder, int maxHeight) {
    auto* e = new QPlainTextEdit;
    e->setObjectName(objectName);
    e->setPlaceholderText(QString::fromUtf8(placeholder));
    e->setMaximumHeight(maxHeight);
    return e;
}

// Wraps one widget in a titled frame. The layout is installed on the group, so content becomes its
// child and is deleted with it.
QGroupBox* groupOf(const char* title, QWidget* content) {
    auto* g = new QGroupBox(title);
    auto* l = new QVBoxLayout(g);
    l->addWidget(content);
    return g;
}

// Returns the field exactly as typed, blanks included; a caller that needs it trimmed does that
// itself, as apply does for its audit target.
std::string text(const QLineEdit* e) {
    return e->text().toStdString();
}

// PodCreator holds the creator's fields and its handlers; the creator's widget owns it.
struct PodCreator {
    // Held by reference, so the state must outlive the creator's widget.
    uiState& ui;
    // These and the other widget pointers are null until buildPodCreator assigns them, which it
    // does before connecting the buttons.
    QLineEdit *ns = nullptr, *name = nullptr, *container = nullptr, *image = nullptr,
              *replicas = nullptr;
    QComboBox* restartPolicy = nullptr;
    QPlainTextEdit *env = nullptr, *ports = nullptr, *labels = nullptr;
    QLineEdit *cpuRequest = nullptr, *cpuLimit = nullptr, *memoryRequest = nullptr,
              *memoryLimit = nullptr;

    explicit PodCreator(uiState& u) : ui(u) {}

    // Copies the current inputs into a plain form without checking or converting them. Even the
    // replica count stays text; refusing bad input is left to generatePodManifest, whose error the
    // handlers show.
    PodCreatorForm readForm() const {
        PodCreatorForm form;
        form.ns = text(ns);
        form.podName = text(name);
        form.container = text(container);
        form.image = text(image);
        form.replicas = text(replicas);
        form.restartPolicy = restartPolicy->currentText().toStdString();
        form.env = env->toPlainText().toStdString();
        form.ports = ports->toPlainText().toStdString();
        form.labels = labels->toPlainText().toStdString();
        form.cpuRequest = text(cpuRequest);
        form.cpuLimit = text(cpuLimit);
        form.memoryRequest = text(memoryRequest);
        form.memoryLimit = text(memoryLimit);
        return form;
    }

    // Goes through the same readForm and generatePodManifest steps as apply, but ends at the
    // output pane: nothing is sent to the cluster and no audit entry is written.
    void preview() {
        auto manifest = generatePodManifest(readForm());
        // On a form error only the status changes; the output pane keeps its earlier text.
        if (!manifest) return ui.setStatus(manifest.error().text());
        setOpsText(ui, *manifest);
        ui.setStatus("Pod manifest preview generated");
    }

    void apply() {
        // The manifest is generated anew from the fields, not taken from an earlier preview, so
        // edits made after a preview are included.
        auto manifest = generatePodManifest(readForm());
        // A form error ends here, before the cluster call, and so leaves no audit entry.
        if (!manifest) return ui.setStatus(manifest.error().text());
        base::Status st = ui.app->KubeApply(ui.ctx, *manifest);
        // Serves the audit entry only. The parts are trimmed, so " default " and "web" give
        // "default/web".
        std::string target =
            std::string(base::trimSpace(text(ns))) + "/" + std::string(base::trimSpace(text(name)));
        // Recorded before the outcome is checked, so failed attempts are logged as well.
        ui.recordAudit("ui.kube.pod-create", target, st);
        if (!st) return ui.setStatusErr("Pod create failed", st.error());
        ui.setStatus("Pod created successfully");
    }

    // Puts back the starting values that buildPodCreator gives the fields. They are written out in
    // both places, so a changed default has to be changed in both. The output pane is not touched.
    void clear() {
        ns->setText("default");
        name->clear();
        container->setText("app");
        image->clear();
        replicas->setText("1");
        // Index 0 is "Always", the entry that is also current when the form is first built.
        restartPolicy->setCurrentIndex(0);
        env->clear();
        ports->clear();
        labels->clear();
        cpuRequest->setText("100m");
        cpuLimit->setText("500m");
        memoryRequest->setText("128Mi");
        memoryLimit->setText("512Mi");
        ui.setStatus("Creator form cleared");
    }
};

}  // namespace

// Builds the form and hands the image input back through imageField, which must not be null. That
// input belongs to the returned widget, so the caller's pointer ends with it.
QWidget* buildPodCreator(uiState& ui, QLineEdit** imageField) {
    auto* box = new QWidget;
    // Ties the handlers' object to box, so the pointer c captured below lasts as long as the
    // buttons that use it.
    auto* c = ownedBy(box, new PodCreator(ui));
    PodCreator& f = *c;
    f.ns = lineEdit("podcreator.namespace", "default", "namespace");
    f.name = lineEdit("podcreator.name", "", "my-pod");
    f.container = lineEdit("podcreator.container", "app", "container-name");
    f.image = lineEdit("podcreator.image", "", "docker.io/library/nginx:alpine");
    f.replicas = lineEdit("podcreator.replicas", "1", "1");
    f.restartPolicy = new QComboBox;
    f.restartPolicy->setObjectName("podcreator.restartPolicy");
    // readForm passes the chosen text on as it stands, so these are manifest values as well as
    // labels. Their order matters to clear, which selects by index.
    f.restartPolicy->addItems({"Always", "OnFailure", "Never"});
    // The sample lines are placeholders: an untouched box reads as empty text, not as these
    // values.
    f.env = textBox("podcreator.env", "KEY=value\nANOTHER_KEY=another_value", 80);
    f.ports = textBox("podcreator.ports", "80/tcp\n443/tcp\n8080/udp", 60);
    f.labels = textBox("podcreator.labels", "app=my-app\nenv=production", 60);
    f.cpuRequest = lineEdit("podcreator.cpuRequest", "100m", "100m");
    f.cpuLimit = lineEdit("podcreator.cpuLimit", "500m", "500m");
    f.memoryRequest = lineEdit("podcreator.memoryRequest", "128Mi", "128Mi");
    f.memoryLimit = lineEdit("podcreator.memoryLimit", "512Mi", "512Mi");
    *imageField = f.image;

    auto* applyBtn = new QPushButton("Create / Apply");
    applyBtn->setObjectName("podcreator.apply");
    applyBtn->setToolTip("Build and apply the pod manifest from the form above");
    auto* previewBtn = new QPushButton("Preview YAML");
    previewBtn->setObjectName("podcreator.preview");
    previewBtn->setToolTip("Generate YAML and show in output pane without applying");
    auto* clearBtn = new QPushButton("Clear Form");
    clearBtn->setObjectName("podcreator.clear");
    clearBtn->setToolTip("Reset all creator fields");

    // box is the context object, so the connections end with it. c is captured by value because
    // the local variable is gone by the time of a click.
    QObject::connect(previewBtn, &QPushButton::clicked, box, [c] { c->preview(); });
    QObject::connect(applyBtn, &QPushButton::clicked, box, [c] { c->apply(); });
    QObject::connect(clearBtn, &QPushButton::clicked, box, [c] { c->clear(); });

    auto* layout = new QVBoxLayout(box);
    // Without margins of its own the form lines up with whatever surrounds it.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel("— Advanced Pod Creator —");
    title->setStyleSheet("color: #888; font-size: 11px;");
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* form = new QFormLayout;
    form->addRow("Namespace", f.ns);
    form->addRow("Pod Name", f.name);
    form->addRow("Container", f.container);
    form->addRow("Image", f.image);
    form->addRow("Replicas", f.replicas);
    form->addRow("Restart Policy", f.restartPolicy);
    // The form layout was made without a parent. Adding it here attaches it to box, which then
    // becomes the parent of the fields in its rows.
    layout->addLayout(form);
    layout->addWidget(groupOf("Environment Variables", f.env));
    layout->addWidget(groupOf("Ports", f.ports));
    auto* limits = new QGroupBox("Resource Limits");
    // Built directly on the group, so the four inputs become children of the group rather than of
    // box.
    auto* limitsForm = new QFormLayout(limits);
    limitsForm->addRow("CPU Request", f.cpuRequest);
    limitsForm->addRow("CPU Limit", f.cpuLimit);
    limitsForm->addRow("Memory Request", f.memoryRequest);
    limitsForm->addRow("Memory Limit", f.memoryLimit);
    layout->addWidget(limits);
    layout->addWidget(groupOf("Labels", f.labels));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(applyBtn);
    buttons->addWidget(previewBtn);
    buttons->addWidget(clearBtn);
    // Keeps the three buttons at the left when the form is wider than they are.
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return box;
}

}  // namespace ui::operations::podtools
