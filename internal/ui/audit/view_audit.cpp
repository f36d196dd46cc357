// The Audit view: filtered audit entries, presets, summary, trend, export, clear and prune.
#include <climits>

#include <fmt/format.h>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/audit/audit_text.h"
#include "ui/audit/view_audit.h"
#include "ui/common/helpers.h"
#include "ui/common/one_line_rows.h"
#include "ui/common/widget_rows.h"
#include "ui/state/ui_state.h"
#include "ui/state/views.h"

namespace ui::audit {
namespace {

// Builds the Audit page and connects its buttons to handlers that share one AuditView. A handler
// reads the fields when it runs, calls ui.app with the filter made from them, and reports in the
// status line. Entries, summary and trend replace each other in the same output box. Handlers that
// change the log or the presets reload what is shown first and announce success only if that
// reload worked, so its error text stays visible. The widgets must exist before the first load at
// the end of buildAuditView, because the handlers use them without a null check.
constexpr int kListLimit = 500;
// Passed to the export instead of kListLimit, so with the same filter a file may hold entries that
// the output box leaves out.
constexpr int kExportLimit = 10000;

// AuditView holds the fields, the preset list and the output box the view's handlers share.
struct AuditView {
    // Held by reference: the state must outlive this object, since every handler goes through it.
    uiState& ui;
    // The widget pointers are null until buildAuditView fills them in; a new one must be set there
    // before the first load runs.
    QLineEdit* actionFilter = nullptr;
    QLineEdit* outcomeFilter = nullptr;
    QLineEdit* clusterFilter = nullptr;
    QLineEdit* targetFilter = nullptr;
    QLineEdit* bucketField = nullptr;
    QLineEdit* presetName = nullptr;
    QLineEdit* exportPath = nullptr;
    QLineEdit* retainField = nullptr;
    QListWidget* presets = nullptr;
    QPlainTextEdit* output = nullptr;

    explicit AuditView(uiState& state) : ui(state) {}

    // Built anew on each call, so list, summary, trend, export and saved presets follow what the
    // fields hold at that moment, even if Refresh was not pressed after an edit. A blank field
    // gives an empty string.
    core::AuditFilter currentFilter() const {
        core::AuditFilter f;
        f.ActionContains = trimmedText(actionFilter);
        f.ClusterContains = trimmedText(clusterFilter);
        f.Outcome = trimmedText(outcomeFilter);
        f.TargetContains = trimmedText(targetFilter);
        return f;
    }

    // loadEntries reports whether the list loaded, so a follow-up success text never hides
    // the failure of the reload that went with it.
    bool loadEntries() {
        // On failure the output box is left alone, so it may still show the result of an earlier
        // query under the error status.
        auto entries = ui.app->ListAuditFiltered(ui.ctx, kListLimit, currentFilter());
        if (!entries) {
            ui.setStatusErr("Audit load failed", entries.error());
            return false;
        }
        output->setPlainText(QString::fromStdString(formatAuditEntries(*entries)));
        return true;
    }

    // Clearing comes before the query, so a failed load leaves an empty list and not outdated
    // names. It also drops the current item: after each reload a preset must be picked again
    // before Load or Delete.
    bool loadPresets() {
        presets->clear();
        auto list = ui.app->ListAuditPresets(ui.ctx);
        if (!list) {
            ui.setStatusErr("Preset load failed", list.error());
            return false;
        }
        QStringList names;
        for (const auto& p : *list) names << QString::fromStdString(p.Name);
        presets->addItems(names);
        return true;
    }

    // Uses the same limit and filter as the entry list. The text takes the place of the entries in
    // the output box until the next load.
    void summary() {
        auto s = ui.app->AuditSummary(ui.ctx, kListLimit, currentFilter());
        if (!s) return ui.setStatusErr("Audit summary failed", s.error());
        output->setPlainText(QString::fromStdString(formatAuditSummary(*s)));
        ui.setStatus("Audit summary loaded");
    }

    void trend() {
        std::string bucket = trimmedText(bucketField);
        // An emptied field means "day", the text the field is created with. Other words are passed
        // on unchecked, and an error from AuditTrend ends up in the status line.
        if (bucket.empty()) bucket = "day";
        auto t = ui.app->AuditTrend(ui.ctx, kListLimit, currentFilter(), bucket);
        if (!t) return ui.setStatusErr("Audit trend failed", t.error());
        output->setPlainText(QString::fromStdString(formatAuditTrend(*t)));
        ui.setStatus("Audit trend loaded");
    }

    // The filter fields play no part in what is removed: ClearAudit gets none of them. They only
    // shape the reload that follows.
    void clear() {
        if (!ui.confirmDanger("Clear local operation audit log?"))
            return ui.setStatus("Audit clear cancelled");
        if (auto st = ui.app->ClearAudit(ui.ctx); !st)
            return ui.setStatusErr("Audit clear failed", st.error());
        // If the reload fails, its error stays in the status line although the log has already
        // been cleared by then.
        if (loadEntries()) ui.setStatus("Audit log cleared");
    }

    // Writes what the current filter selects, not the text in the output box, so after Summary or
    // Trend the export still consists of entries. The box stays as it is.
    void exportLog() {
        const std::string path = trimmedText(exportPath);
        if (path.empty()) return ui.setStatus("Set audit export path");
        if (auto st = ui.app->ExportAudit(ui.ctx, path, kExportLimit, currentFilter()); !st)
            return ui.setStatusErr("Audit export failed", st.error());
        ui.setStatus("Audit exported");
    }

    void prune() {
        // Parsed before the question is asked, so that the prompt can name the number. Zero is
        // accepted, since only negative or unreadable text fails.
        auto keep = parseRetainCount(retainField->text().toStdString());
        if (!keep) return ui.setStatus("Invalid retain count");
        // The prompt shows the count as entered, before it is narrowed to int. With a 32-bit int,
        // 3000000000 appears in full here while PruneAudit receives 2147483647.
        if (!ui.confirmDanger(fmt::format("Prune audit log to keep last {} entries?", *keep)))
            return ui.setStatus("Audit prune cancelled");
        // A count beyond int keeps every entry the log can hold.
        const int n = *keep > INT_MAX ? INT_MAX : static_cast<int>(*keep);
        auto removed = ui.app->PruneAudit(ui.ctx, n);
        if (!removed) return ui.setStatusErr("Audit prune failed", removed.error());
        // The number reported is what PruneAudit returned, not a difference between two listings,
        // so the filter has no effect on it.
        if (loadEntries()) ui.setStatus(fmt::format("Audit pruned, removed {} entries", *removed));
    }

    // Turns the action filter into an AuditJump, then looks up the matching row in a table.
    // AuditJump::None has no row, so the loop runs out and the last status is shown. A new enum
    // value needs a row here too, or it ends the same way.
    void goToView() {
        // subView: the Operations sub-view to show (1 Talos Nodes, 2 Pod Tools, 3 Manifest
        // Editor), -1 for the view's own page.
        static const struct {
            AuditJump jump;
            View view;
            int subView;
        } targets[] = {
            {AuditJump::Clusters, View::Clusters, -1},
            {AuditJump::Workloads, View::Workloads, -1},
            {AuditJump::Security, View::Security, -1},
            {AuditJump::Cluster, View::Cluster, -1},
            {AuditJump::TalosNodes, View::Operations, 1},
            {AuditJump::PodTools, View::Operations, 2},
            {AuditJump::ManifestEditor, View::Operations, 3},
            {AuditJump::Plugins, View::Plugins, -1},
        };
        // The raw field text will do, because auditJumpFor trims and lower-cases it itself.
        const AuditJump jump = auditJumpFor(actionFilter->text().toStdString());
        for (const auto& t : targets) {
            if (t.jump != jump) continue;
            // Rows with a sub-view go through showOperationsSubView and their view column is not
            // read. For example, PodTools has subView 2 and opens that page, while Plugins has -1
            // and goes to showView.
            if (t.subView >= 0)
                showOperationsSubView(ui, t.subView);
            else
                showView(ui, t.view);
            return ui.setStatus("Navigated to relevant view");
        }
        ui.setStatus("Cannot determine target view from action filter");
    }

    // Stores the filter fields as they are now, whether or not the entries were ever loaded with
    // them. The bucket, export path and retain count are not part of a preset.
    void savePreset() {
        const std::string name = trimmedText(presetName);
        if (name.empty()) return ui.setStatus("Set preset name");
        if (auto st = ui.app->SaveAuditPreset(ui.ctx, name, currentFilter()); !st)
            return ui.setStatusErr("Preset save failed", st.error());
        if (loadPresets()) ui.setStatus("Audit preset saved");
    }

    // The list items carry only names, so the filter is fetched again here. A preset removed
    // elsewhere since the list was filled therefore ends in "Preset not found".
    void loadPreset() {
        const QListWidgetItem* item = presets->currentItem();
        if (!item) return ui.setStatus("Select preset to load");
        const std::string name(base::trimSpace(item->text().toStdString()));
        auto list = ui.app->ListAuditPresets(ui.ctx);
        if (!list) return ui.setStatusErr("Preset load failed", list.error());
        for (const auto& p : *list) {
            if (p.Name != name) continue;
            // Setting text from code does not emit returnPressed, so the entries load once, after
            // all four filters are in. Empty preset values are written as well; otherwise an
            // earlier filter would stay and narrow the result. The name field is filled too, so
            // Save Preset then acts on the same name.
            presetName->setText(QString::fromStdString(p.Name));
            actionFilter->setText(QString::fromStdString(p.Filter.ActionContains));
            outcomeFilter->setText(QString::fromStdString(p.Filter.Outcome));
            clusterFilter->setText(QString::fromStdString(p.Filter.ClusterContains));
            targetFilter->setText(QString::fromStdString(p.Filter.TargetContains));
            if (loadEntries()) ui.setStatus("Audit preset loaded");
            return;
        }
        ui.setStatus("Preset not found");
    }

    // Works on the name selected in the list, not on the preset name field. The filter fields and
    // the entries shown stay as they are.
    void deletePreset() {
        const QListWidgetItem* item = presets->currentItem();
        if (!item) return ui.setStatus("Select preset to delete");
        // The name is copied out before the prompt, so nothing after it depends on the item
        // pointer.
        const std::string name(base::trimSpace(item->text().toStdString()));
        if (!ui.confirmDanger("Delete audit preset " + name + "?"))
            return ui.setStatus("Preset delete cancelled");
        if (auto st = ui.app->DeleteAuditPreset(ui.ctx, name); !st)
            return ui.setStatusErr("Preset delete failed", st.error());
        if (loadPresets()) ui.setStatus("Audit preset deleted");
    }
};

}  // namespace

// The page is created without a parent, so the caller has to place it in a widget that takes
// ownership.
QWidget* buildAuditView(uiState& ui) {
    auto* page = new QWidget;
    // The connections below capture the raw pointer v, so v has to live as long as page. Using
    // page as the context object ends those connections when it is destroyed.
    auto* v = ownedBy(page, new AuditView(ui));

    auto* refreshBtn =
        pushButton("Refresh", "audit.refresh", "Refresh audit log with current filters");
    auto* summaryBtn = pushButton("Summary", "audit.summary", "Show summary statistics");
    auto* trendBtn = pushButton("Trend", "audit.trend", "Show trend over time buckets");
    auto* clearBtn =
        pushButton("Clear", "audit.clear", "Clear all audit entries (requires confirmation)");
    markDestructive(clearBtn);
    auto* exportBtn = pushButton("Export", "audit.export", "Export filtered audit log to file");
    auto* pruneBtn =
        pushButton("Prune", "audit.prune", "Prune old audit entries (requires confirmation)");
    auto* gotoBtn =
        pushButton("Go to View", "audit.goto", "Navigate to the view matching the action filter");

    v->actionFilter = lineEdit("audit.actionFilter", "", "e.g. ui.kube.list");
    v->outcomeFilter = lineEdit("audit.outcomeFilter", "", "success or error");
    v->clusterFilter = lineEdit("audit.clusterFilter", "", "cluster ID substring");
    v->targetFilter = lineEdit("audit.targetFilter", "", "target substring");
    v->bucketField = lineEdit("audit.trendBucket", "day", "hour, day, week");
    v->presetName = lineEdit("audit.presetName", "", "my-preset");
    v->exportPath = lineEdit("audit.exportPath", "~/.config/tavelund/audit-export.jsonl");
    v->retainField = lineEdit("audit.retain", "500", "number of entries to keep");

    auto* savePresetBtn = pushButton("Save Preset", "audit.savePreset");
    auto* loadPresetBtn = pushButton("Load Preset", "audit.loadPreset");
    auto* deletePresetBtn = pushButton("Delete Preset", "audit.deletePreset");
    auto* refreshPresetsBtn = pushButton("Refresh Presets", "audit.refreshPresets");

    v->presets = new QListWidget;
    v->presets->setObjectName("audit.presets");
    setOneLineRows(v->presets);
    v->output = readOnlyText("audit.output");

    // The bool result can be dropped here: loadEntries has already put any error in the status
    // line.
    QObject::connect(refreshBtn, &QPushButton::clicked, page, [v] { v->loadEntries(); });
    // Enter reloads from this field only; edits in the other filter fields take effect with the
    // next button press or reload.
    QObject::connect(v->actionFilter, &QLineEdit::returnPressed, page, [v] { v->loadEntries(); });
    QObject::connect(summaryBtn, &QPushButton::clicked, page, [v] { v->summary(); });
    QObject::connect(trendBtn, &QPushButton::clicked, page, [v] { v->trend(); });
    QObject::connect(clearBtn, &QPushButton::clicked, page, [v] { v->clear(); });
    QObject::connect(exportBtn, &QPushButton::clicked, page, [v] { v->exportLog(); });
    QObject::connect(pruneBtn, &QPushButton::clicked, page, [v] { v->prune(); });
    QObject::connect(gotoBtn, &QPushButton::clicked, page, [v] { v->goToView(); });
    QObject::connect(savePresetBtn, &QPushButton::clicked, page, [v] { v->savePreset(); });
    QObject::connect(loadPresetBtn, &QPushButton::clicked, page, [v] { v->loadPreset(); });
    QObject::connect(deletePresetBtn, &QPushButton::clicked, page, [v] { v->deletePreset(); });
    QObject::connect(refreshPresetsBtn, &QPushButton::clicked, page, [v] { v->loadPresets(); });

    // Giving page to the layout installs it there, and widgets added to it or its nested layouts
    // become children of page, which then deletes them.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addLayout(
        buttonRow({refreshBtn, summaryBtn, trendBtn, clearBtn, exportBtn, pruneBtn, gotoBtn}));
    auto* form = new QFormLayout;
    form->addRow("Action Filter", v->actionFilter);
    form->addRow("Outcome Filter", v->outcomeFilter);
    form->addRow("Cluster Filter", v->clusterFilter);
    form->addRow("Target Filter", v->targetFilter);
    form->addRow("Trend Bucket", v->bucketField);
    form->addRow("Preset Name", v->presetName);
    form->addRow("Export Path", v->exportPath);
    form->addRow("Retain Last N", v->retainField);
    layout->addLayout(form);
    layout->addLayout(
        buttonRow({savePresetBtn, loadPresetBtn, deletePresetBtn, refreshPresetsBtn}));
    // A few presets are enough to pick from; the entries take the rest of the height.
    v->presets->setMaximumHeight(v->presets->fontMetrics().height() * 5 +
                                 2 * v->presets->frameWidth() + 8);
    layout->addWidget(v->presets);
    // The only item with a stretch factor, so spare height goes to the output box.
    layout->addWidget(v->output, 1);

    // Lets code outside this page reload the entries. The stored function holds v, so it may be
    // called only while the page exists.
    ui.auditRefresh = [v] { v->loadEntries(); };
    // Both loads report errors in the same status line; if both fail, the entries error is the one
    // set last.
    v->loadPresets();
    v->loadEntries();
    return page;
}

}  // namespace ui::audit
