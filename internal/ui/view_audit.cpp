// The Audit view: filtered audit entries, presets, summary, trend, export, clear and prune.
#include <climits>

#include <fmt/format.h>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/audit_text.h"
#include "ui/helpers.h"
#include "ui/ui_state.h"
#include "ui/views.h"

namespace ui {
namespace {

// Builds the Audit page and wires its buttons to calls on App. A query reads the filter fields
// afresh, passes them on with ui.ctx and replaces the text of the one output box, or puts the
// error in the status bar and leaves the box as it was. Clearing, pruning and preset changes
// reload what they affected and announce success only when that reload worked. Entries and presets
// are loaded once before the page is returned; later reloads come from the buttons, Enter in the
// action filter or ui.auditRefresh.
constexpr int kListLimit = 500;
// The cap for an export is twenty times the one used for the list, summary and trend, so the file
// may hold entries that the output box does not show.
constexpr int kExportLimit = 10000;

// Trims both ends, so a field holding only blanks counts as empty in the checks for the export
// path, preset name and bucket.
std::string fieldText(const QLineEdit* field) {
    return std::string(base::trimSpace(field->text().toStdString()));
}

// tip may be null, as for the preset buttons. The button starts without a parent and gets one when
// its row joins the page's layout.
QPushButton* button(const char* text, const char* tip, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(text));
    if (tip) b->setToolTip(QString::fromUtf8(tip));
    b->setObjectName(name);
    return b;
}

// preset is the starting text and has nothing to do with audit presets. A placeholder shows only
// while a field is empty, so the hint of the bucket field appears once its "day" is deleted.
QLineEdit* field(const char* preset, const char* placeholder, const char* name) {
    auto* f = new QLineEdit(QString::fromUtf8(preset));
    if (placeholder) f->setPlaceholderText(QString::fromUtf8(placeholder));
    f->setObjectName(name);
    return f;
}

}  // namespace

// The page comes back without a parent, so the caller must place or own it. The handlers keep a
// reference to ui, which must therefore outlive the page, and ui.app must be set already because
// the first load happens in here.
QWidget* buildAuditView(uiState& ui) {
    auto* page = new QWidget;

    auto* refreshBtn = button("Refresh", "Refresh audit log with current filters", "audit.refresh");
    auto* summaryBtn = button("Summary", "Show summary statistics", "audit.summary");
    auto* trendBtn = button("Trend", "Show trend over time buckets", "audit.trend");
    auto* clearBtn =
        button("Clear", "Clear all audit entries (requires confirmation)", "audit.clear");
    // A widget's own style sheet outranks the application's, so the text stays red when the dark
    // sheet is on.
    clearBtn->setStyleSheet("color: #c00000;");
    auto* exportBtn = button("Export", "Export filtered audit log to file", "audit.export");
    auto* pruneBtn =
        button("Prune", "Prune old audit entries (requires confirmation)", "audit.prune");
    auto* gotoBtn =
        button("Go to View", "Navigate to the view matching the action filter", "audit.goto");

    auto* actionFilter = field("", "e.g. ui.kube.list", "audit.actionFilter");
    auto* outcomeFilter = field("", "success or error", "audit.outcomeFilter");
    auto* clusterFilter = field("", "cluster ID substring", "audit.clusterFilter");
    auto* targetFilter = field("", "target substring", "audit.targetFilter");
    auto* bucketField = field("day", "hour, day, week", "audit.trendBucket");
    auto* presetName = field("", "my-preset", "audit.presetName");
    auto* exportPath = field("~/.config/tavelund/audit-export.jsonl", nullptr, "audit.exportPath");
    auto* retainField = field("500", "number of entries to keep", "audit.retain");

    auto* savePresetBtn = button("Save Preset", nullptr, "audit.savePreset");
    auto* loadPresetBtn = button("Load Preset", nullptr, "audit.loadPreset");
    auto* deletePresetBtn = button("Delete Preset", nullptr, "audit.deletePreset");
    auto* refreshPresetsBtn = button("Refresh Presets", nullptr, "audit.refreshPresets");

    auto* presets = new QListWidget;
    presets->setObjectName("audit.presets");
    auto* output = new QPlainTextEdit;
    output->setReadOnly(true);
    output->setObjectName("audit.output");

    // The capture copies the widget pointers, not their texts, so each call sees what the fields
    // hold at that moment, including edits made since the last refresh.
    auto currentFilter = [=] {
        core::AuditFilter f;
        f.ActionContains = fieldText(actionFilter);
        f.ClusterContains = fieldText(clusterFilter);
        f.Outcome = fieldText(outcomeFilter);
        f.TargetContains = fieldText(targetFilter);
        return f;
    };

    // loadEntries reports whether the list loaded, so a follow-up success text never hides
    // the failure of the reload that went with it.
    auto loadEntries = [&ui, output, currentFilter]() -> bool {
        auto entries = ui.app->ListAuditFiltered(ui.ctx, kListLimit, currentFilter());
        if (!entries) {
            ui.setStatusErr("Audit load failed", entries.error());
            return false;
        }
        // Summary and Trend write to the same box, so a reload replaces their result as well.
        output->setPlainText(QString::fromStdString(formatAuditEntries(*entries)));
        return true;
    };

    // The list is emptied before the call, so a failed load leaves it empty, and even a successful
    // one drops the selection.
    auto loadPresets = [&ui, presets]() -> bool {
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
    };

    // The result can be dropped here: a failure is already in the status bar, and a plain refresh
    // has no success text. With page as context, the connection ends when the page is destroyed.
    QObject::connect(refreshBtn, &QPushButton::clicked, page, [loadEntries] { loadEntries(); });
    // Enter works in this filter only; edits to the other three count from the next query.
    QObject::connect(actionFilter, &QLineEdit::returnPressed, page,
                     [loadEntries] { loadEntries(); });

    QObject::connect(summaryBtn, &QPushButton::clicked, page, [&ui, output, currentFilter] {
        auto s = ui.app->AuditSummary(ui.ctx, kListLimit, currentFilter());
        if (!s) return ui.setStatusErr("Audit summary failed", s.error());
        output->setPlainText(QString::fromStdString(formatAuditSummary(*s)));
        ui.setStatus("Audit summary loaded");
    });

    QObject::connect(trendBtn, &QPushButton::clicked, page,
                     [&ui, output, bucketField, currentFilter] {
                         std::string bucket = fieldText(bucketField);
                         // An empty bucket means "day". Other text goes to AuditTrend unchecked,
                         // and an error it returns is shown like any failed call.
                         if (bucket.empty()) bucket = "day";
                         auto t = ui.app->AuditTrend(ui.ctx, kListLimit, currentFilter(), bucket);
                         if (!t) return ui.setStatusErr("Audit trend failed", t.error());
                         output->setPlainText(QString::fromStdString(formatAuditTrend(*t)));
                         ui.setStatus("Audit trend loaded");
                     });

    QObject::connect(clearBtn, &QPushButton::clicked, page, [&ui, loadEntries] {
        if (!ui.confirmDanger("Clear local operation audit log?"))
            return ui.setStatus("Audit clear cancelled");
        // ui.ctx is read after the answer on purpose: the event loop ran inside the question and
        // may have ended the action that was open before it, so a context copied earlier could
        // already be finished.
        if (auto st = ui.app->ClearAudit(ui.ctx); !st)
            return ui.setStatusErr("Audit clear failed", st.error());
        if (loadEntries()) ui.setStatus("Audit log cleared");
    });

    QObject::connect(exportBtn, &QPushButton::clicked, page, [&ui, exportPath, currentFilter] {
        const std::string path = fieldText(exportPath);
        if (path.empty()) return ui.setStatus("Set audit export path");
        // The export uses the filters as they stand in the fields now, which need not match the
        // entries last listed.
        if (auto st = ui.app->ExportAudit(ui.ctx, path, kExportLimit, currentFilter()); !st)
            return ui.setStatusErr("Audit export failed", st.error());
        ui.setStatus("Audit exported");
    });

    QObject::connect(pruneBtn, &QPushButton::clicked, page, [&ui, retainField, loadEntries] {
        // Parsing comes before the question, so bad input never reaches it and the user confirms
        // the number as it was understood.
        auto keep = parseRetainCount(retainField->text().toStdString());
        if (!keep) return ui.setStatus("Invalid retain count");
        if (!ui.confirmDanger(fmt::format("Prune audit log to keep last {} entries?", *keep)))
            return ui.setStatus("Audit prune cancelled");
        // A count beyond int keeps every entry the log can hold.
        const int n = *keep > INT_MAX ? INT_MAX : static_cast<int>(*keep);
        // With a 32-bit int, 500 arrives here unchanged, while a parsed 3000000000 arrives as
        // 2147483647.
        auto removed = ui.app->PruneAudit(ui.ctx, n);
        if (!removed) return ui.setStatusErr("Audit prune failed", removed.error());
        if (loadEntries()) ui.setStatus(fmt::format("Audit pruned, removed {} entries", *removed));
    });

    QObject::connect(gotoBtn, &QPushButton::clicked, page, [&ui, actionFilter] {
        // The jump depends only on the text in the action filter, not on the entries listed, and
        // makes no call to App.
        const AuditJump jump = auditJumpFor(actionFilter->text().toStdString());
        switch (jump) {
            case AuditJump::None:
                return ui.setStatus("Cannot determine target view from action filter");
            case AuditJump::Clusters:
                // The index is read at the click, so one stored after this page was built still
                // counts. ui.stack must be set by then.
                ui.stack->setCurrentIndex(ui.clustersIdx);
                break;
            case AuditJump::Workloads:
                ui.stack->setCurrentIndex(ui.workloadsIdx);
                break;
            case AuditJump::Security:
                ui.stack->setCurrentIndex(ui.securityIdx);
                break;
            case AuditJump::Cluster:
                ui.stack->setCurrentIndex(ui.clusterIdx);
                break;
            case AuditJump::TalosNodes:
                // This and the next two targets lie inside Operations and differ only in the
                // sub-view number.
                showOperationsSubView(ui, 1);
                break;
            case AuditJump::PodTools:
                showOperationsSubView(ui, 2);
                break;
            case AuditJump::ManifestEditor:
                showOperationsSubView(ui, 3);
                break;
            case AuditJump::Plugins:
                ui.stack->setCurrentIndex(ui.pluginsIdx);
                break;
        }
        // Reached only after a jump; None has returned with its own text.
        ui.setStatus("Navigated to relevant view");
    });

    QObject::connect(savePresetBtn, &QPushButton::clicked, page,
                     [&ui, presetName, currentFilter, loadPresets] {
                         // Loading and deleting trim the name taken from the list, so it is saved
                         // trimmed too: " nightly " is stored as "nightly" and can be found again.
                         const std::string name = fieldText(presetName);
                         if (name.empty()) return ui.setStatus("Set preset name");
                         if (auto st = ui.app->SaveAuditPreset(ui.ctx, name, currentFilter()); !st)
                             return ui.setStatusErr("Preset save failed", st.error());
                         if (loadPresets()) ui.setStatus("Audit preset saved");
                     });

    QObject::connect(
        loadPresetBtn, &QPushButton::clicked, page,
        [&ui, presets, presetName, actionFilter, outcomeFilter, clusterFilter, targetFilter,
         loadEntries] {
            // There is no current item when nothing was picked, for example just after loadPresets
            // rebuilt the list.
            const QListWidgetItem* item = presets->currentItem();
            if (!item) return ui.setStatus("Select preset to load");
            const std::string name(base::trimSpace(item->text().toStdString()));
            // The list widget holds names only, so the filters are fetched again, and a preset
            // changed since the list was filled loads in its present form.
            auto list = ui.app->ListAuditPresets(ui.ctx);
            if (!list) return ui.setStatusErr("Preset load failed", list.error());
            for (const auto& p : *list) {
                // The match is exact, including case, and the first preset that fits ends the
                // search.
                if (p.Name != name) continue;
                presetName->setText(QString::fromStdString(p.Name));
                actionFilter->setText(QString::fromStdString(p.Filter.ActionContains));
                outcomeFilter->setText(QString::fromStdString(p.Filter.Outcome));
                clusterFilter->setText(QString::fromStdString(p.Filter.ClusterContains));
                targetFilter->setText(QString::fromStdString(p.Filter.TargetContains));
                // The reload must follow the four filter setText calls, because it takes its
                // filter from those fields. Setting text does not emit returnPressed, so no load
                // runs halfway through.
                if (loadEntries()) ui.setStatus("Audit preset loaded");
                return;
            }
            // The name was listed earlier but is absent from the fresh result; the fields and the
            // list stay as they are.
            ui.setStatus("Preset not found");
        });

    QObject::connect(deletePresetBtn, &QPushButton::clicked, page, [&ui, presets, loadPresets] {
        const QListWidgetItem* item = presets->currentItem();
        if (!item) return ui.setStatus("Select preset to delete");
        // The name is copied before the question opens, so the item is not touched after the event
        // loop has run inside the dialog.
        const std::string name(base::trimSpace(item->text().toStdString()));
        if (!ui.confirmDanger("Delete audit preset " + name + "?"))
            return ui.setStatus("Preset delete cancelled");
        if (auto st = ui.app->DeleteAuditPreset(ui.ctx, name); !st)
            return ui.setStatusErr("Preset delete failed", st.error());
        if (loadPresets()) ui.setStatus("Audit preset deleted");
    });

    QObject::connect(refreshPresetsBtn, &QPushButton::clicked, page,
                     [loadPresets] { loadPresets(); });

    // Widgets placed in this layout or in one nested in it become children of page, which then
    // deletes them with itself.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* actions = new QHBoxLayout;
    for (auto* b : {refreshBtn, summaryBtn, trendBtn, clearBtn, exportBtn, pruneBtn, gotoBtn})
        actions->addWidget(b);
    // The stretch takes the spare width, keeping the buttons together at the leading edge.
    actions->addStretch(1);
    layout->addLayout(actions);
    auto* form = new QFormLayout;
    form->addRow("Action Filter", actionFilter);
    form->addRow("Outcome Filter", outcomeFilter);
    form->addRow("Cluster Filter", clusterFilter);
    form->addRow("Target Filter", targetFilter);
    form->addRow("Trend Bucket", bucketField);
    form->addRow("Preset Name", presetName);
    form->addRow("Export Path", exportPath);
    form->addRow("Retain Last N", retainField);
    layout->addLayout(form);
    auto* presetRow = new QHBoxLayout;
    for (auto* b : {savePresetBtn, loadPresetBtn, deletePresetBtn, refreshPresetsBtn})
        presetRow->addWidget(b);
    presetRow->addStretch(1);
    layout->addLayout(presetRow);
    layout->addWidget(presets);
    layout->addWidget(output);

    // This closure holds plain pointers to the output box and filter fields, so it may be called
    // only while the page exists.
    ui.auditRefresh = [loadEntries] { loadEntries(); };
    // Presets load first; if both loads fail, the status bar ends up showing the error of the
    // entries.
    loadPresets();
    loadEntries();
    return page;
}

}  // namespace ui
