// The Manifest Editor sub-view: apply and server-side dry run of the shared editor.
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/operations/view_manifest.h"
#include "ui/state/ui_state.h"

namespace ui::operations {

namespace {

// ManifestPage holds the editor page's handlers; the page widget owns it.
struct ManifestPage {
    uiState& ui;

    // manifest is the editor's text as typed; only the emptiness check trims it.
    std::string manifest() const { return ui.manifestEditor->toPlainText().toStdString(); }

    // nonBlank returns the manifest, or nothing after "Editor is empty".
    std::optional<std::string> nonBlank() const {
        std::string text = manifest();
        if (!base::trimSpace(text).empty()) return text;
        ui.setStatus("Editor is empty");
        return std::nullopt;
    }

    void apply() {
        auto text = nonBlank();
        if (!text) return;
        base::Status st = ui.app->KubeApply(ui.ctx, *text);
        ui.recordAudit("ui.kube.apply-editor", "editor", st);
        if (!st) return ui.setStatusErr("Apply editor failed", st.error());
        ui.setStatus("Editor manifest applied");
    }

    void preview() {
        auto text = nonBlank();
        if (!text) return;
        auto report = ui.app->KubeDryRun(ui.ctx, *text);
        ui.recordAudit("ui.kube.dry-run", "editor", base::statusOf(report));
        if (!report)
            return showOperationsFailure(ui, "Dry-run failed", "Dry-run failed:\n", report.error());
        showInOperations(ui, *report, "Dry-run preview complete");
    }

    void clear() {
        ui.manifestEditor->setPlainText(QString());
        ui.setStatus("Editor cleared");
    }

    void copy() {
        copyToClipboard(manifest());
        ui.setStatus("Copied to clipboard");
    }
};

}  // namespace

QWidget* buildManifestView(uiState& ui) {
    auto* page = new QWidget;
    page->setObjectName("manifest.page");
    auto* p = ownedBy(page, new ManifestPage{ui});
    QPlainTextEdit* editor = ui.manifestEditor;

    auto* apply = new QPushButton("Apply Editor");
    auto* preview = new QPushButton("Preview Changes");
    preview->setToolTip("Dry-run apply and show what would change");
    auto* clear = new QPushButton("Clear");
    auto* copy = new QPushButton("Copy");
    copy->setToolTip("Copy editor content to clipboard");
    const std::pair<QPushButton*, void (ManifestPage::*)()> handlers[] = {
        {apply, &ManifestPage::apply},
        {preview, &ManifestPage::preview},
        {clear, &ManifestPage::clear},
        {copy, &ManifestPage::copy},
    };
    for (const auto& [b, fn] : handlers)
        QObject::connect(b, &QPushButton::clicked, page, [p, fn = fn] { (p->*fn)(); });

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
