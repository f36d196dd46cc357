// The Manifest Editor sub-view: apply and server-side dry run of the shared editor.
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/operations/view_manifest.h"
#include "ui/state/ui_state.h"

namespace ui::operations {

QWidget* buildManifestView(uiState& ui) {
    auto* page = new QWidget;
    page->setObjectName("manifest.page");
    QPlainTextEdit* editor = ui.manifestEditor;

    auto* apply = new QPushButton("Apply Editor");
    auto* preview = new QPushButton("Preview Changes");
    preview->setToolTip("Dry-run apply and show what would change");
    auto* clear = new QPushButton("Clear");
    auto* copy = new QPushButton("Copy");
    copy->setToolTip("Copy editor content to clipboard");

    // The manifest goes out as typed; only the emptiness check trims it.
    auto manifest = [editor] { return editor->toPlainText().toStdString(); };
    auto isBlank = [](const std::string& text) { return base::trimSpace(text).empty(); };

    QObject::connect(apply, &QPushButton::clicked, page, [&ui, manifest, isBlank] {
        std::string text = manifest();
        if (isBlank(text)) {
            ui.setStatus("Editor is empty");
            return;
        }
        base::Status st = ui.app->KubeApply(ui.ctx, text);
        ui.recordAudit("ui.kube.apply-editor", "editor", st);
        if (!st) {
            ui.setStatusErr("Apply editor failed", st.error());
            return;
        }
        ui.setStatus("Editor manifest applied");
    });
    QObject::connect(preview, &QPushButton::clicked, page, [&ui, manifest, isBlank] {
        std::string text = manifest();
        if (isBlank(text)) {
            ui.setStatus("Editor is empty");
            return;
        }
        auto report = ui.app->KubeDryRun(ui.ctx, text);
        ui.recordAudit("ui.kube.dry-run", "editor", base::statusOf(report));
        if (!report) {
            ui.setStatusErr("Dry-run failed", report.error());
            setOpsText(ui, "Dry-run failed:\n" + report.error().text());
            return;
        }
        setOpsText(ui, *report);
        showOperationsSubView(ui, 0);
        ui.setStatus("Dry-run preview complete");
    });
    QObject::connect(clear, &QPushButton::clicked, page, [&ui, editor] {
        editor->setPlainText(QString());
        ui.setStatus("Editor cleared");
    });
    QObject::connect(copy, &QPushButton::clicked, page, [&ui, manifest] {
        copyToClipboard(manifest());
        ui.setStatus("Copied to clipboard");
    });

    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);
    layout->addWidget(editor);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {apply, preview, clear, copy}) row->addWidget(b);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

}  // namespace ui::operations
