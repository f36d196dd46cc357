// The Manifest Editor sub-view: apply and server-side dry run of the shared editor.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>

#include "base/regular_file.h"
#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/manifest_text.h"
#include "ui/operations/view_manifest.h"
#include "ui/state/ui_state.h"

namespace ui::operations {

namespace {

// fitsEditor reports whether the editor stays within the manifest file limit once `incoming`
// replaces its selection.
bool fitsEditor(const QPlainTextEdit& editor, const QString& incoming) {
    const auto bytes = [](const QString& s) { return static_cast<size_t>(s.toUtf8().size()); };
    if (bytes(incoming) > base::kConfigFileLimit) return false;
    const size_t kept =
        bytes(editor.toPlainText()) - bytes(editor.textCursor().selection().toPlainText());
    return kept + bytes(incoming) <= base::kConfigFileLimit;
}

// EditorCap refuses a paste or drop that would take the editor past the limit: a 50 MB text
// froze the window for half a minute and took half a gigabyte.
class EditorCap final : public QObject {
  public:
    EditorCap(uiState& ui, QPlainTextEdit* editor) : QObject(editor), m_ui(ui), m_editor(editor) {
        editor->installEventFilter(this);
        editor->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
            case QEvent::KeyPress:
                if (watched == m_editor && static_cast<QKeyEvent*>(e)->matches(QKeySequence::Paste))
                    return refuse(QApplication::clipboard()->text());
                break;
            case QEvent::Drop: {
                const QMimeData* data = static_cast<QDropEvent*>(e)->mimeData();
                if (data != nullptr && data->hasText()) return refuse(data->text());
                break;
            }
            case QEvent::MouseButtonRelease:
                // The X11 selection a middle click pastes.
                if (watched == m_editor->viewport() &&
                    static_cast<QMouseEvent*>(e)->button() == Qt::MiddleButton &&
                    QApplication::clipboard()->supportsSelection())
                    return refuse(QApplication::clipboard()->text(QClipboard::Selection));
                break;
            case QEvent::ContextMenu:
                if (watched == m_editor->viewport() && !fits(QApplication::clipboard()->text())) {
                    contextMenuWithoutPaste(*static_cast<QContextMenuEvent*>(e));
                    return true;
                }
                break;
            default:
                break;
        }
        return false;
    }

  private:
    bool fits(const QString& incoming) const { return fitsEditor(*m_editor, incoming); }

    // refuse reports whether the event is eaten: true, with the status, when incoming is over.
    bool refuse(const QString& incoming) {
        if (fits(incoming)) return false;
        m_ui.setStatus(kManifestTooLarge);
        return true;
    }

    void contextMenuWithoutPaste(const QContextMenuEvent& e) {
        QMenu* menu = m_editor->createStandardContextMenu(e.pos());
        for (QAction* a : menu->actions())
            if (a->objectName() == "edit-paste") a->setEnabled(false);
        m_ui.setStatus(kManifestTooLarge);
        menu->exec(e.globalPos());
        delete menu;
    }

    uiState& m_ui;
    QPlainTextEdit* m_editor;
};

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
    new EditorCap(ui, editor);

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
