// The Multi-Cluster Sync sub-view: apply one manifest to several clusters.
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <fmt/format.h>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/operations/view_multicluster.h"
#include "ui/state/ui_state.h"

namespace ui::operations {
namespace {

// The profile id travels in the row's data: a name or id with parentheses would make the row
// text name another cluster.
constexpr int ClusterIDRole = Qt::UserRole;

// SyncPage holds the sub-view's fields and its handlers; the page widget owns it.
struct SyncPage {
    uiState& ui;
    // Both widget pointers stay null until buildMultiClusterSyncView fills them. The handlers use
    // them unchecked, so they must be set before a button can be clicked.
    QListWidget* clusters = nullptr;
    QPlainTextEdit* manifest = nullptr;

    explicit SyncPage(uiState& u) : ui(u) {}

    // A failed listing returns before the list is touched, so the old rows and their selection
    // stay. A successful one rebuilds every row and so drops the selection.
    void load() {
        auto profiles = ui.app->ListClusters(ui.ctx);
        if (!profiles) return ui.setStatusErr("Cluster list failed", profiles.error());
        // Painting is off while the rows are rebuilt. A return added between here and the matching
        // call below would leave the list frozen.
        clusters->setUpdatesEnabled(false);
        clusters->clear();
        for (const core::ClusterProfile& p : *profiles) {
            // Passing the list to the item's constructor appends the row and gives the list
            // ownership, so no addItem follows.
            auto* item = new QListWidgetItem(
                QString::fromStdString(fmt::format("{} ({})", p.Name, p.ID)), clusters);
            // A profile named "prod (eu)" with id "c1" shows as "prod (eu) (c1)", while apply()
            // reads plain "c1" from here.
            item->setData(ClusterIDRole, QString::fromStdString(p.ID));
        }
        clusters->setUpdatesEnabled(true);
        ui.setStatus(fmt::format("Loaded {} clusters", profiles->size()));
    }

    void selectAll() {
        // This relies on the extended selection mode set in the builder; in single selection mode
        // each row would replace the one before.
        for (int i = 0; i < clusters->count(); ++i) clusters->item(i)->setSelected(true);
    }

    void apply() {
        const QList<QListWidgetItem*> rows = clusters->selectedItems();
        if (rows.isEmpty()) return ui.setStatus("Select at least one cluster");
        // The text is sent as typed and trimmed only for the emptiness check, since leading blanks
        // carry meaning in YAML.
        std::string text = manifest->toPlainText().toStdString();
        if (base::trimSpace(text).empty()) return ui.setStatus("Manifest is empty");
        std::vector<std::string> ids;
        for (const QListWidgetItem* row : rows) {
            std::string id = row->data(ClusterIDRole).toString().toStdString();
            // Rows without an id are skipped, so the question below counts ids and not rows: three
            // rows with one empty id ask about 2 clusters.
            if (!id.empty()) ids.push_back(std::move(id));
        }
        if (ids.empty()) return ui.setStatus("Could not extract cluster IDs");
        if (!ui.confirmDanger(fmt::format("Apply manifest to {} clusters?", ids.size())))
            return ui.setStatus("Apply cancelled");
        base::Status st = ui.app->KubeApplyToClusters(ui.ctx, ids, text);
        // Recorded before the result is checked, so failures are audited too, with a target such
        // as "c1,c2". A cancelled question returns earlier and leaves no record.
        ui.recordAudit("ui.multicluster.apply", base::join(ids, ","), st);
        if (!st) {
            ui.setStatusErr("Multi-cluster apply failed", st.error());
            setOpsText(ui, st.error().text());
            return;
        }
        ui.setStatus(fmt::format("Applied to {} clusters", ids.size()));
        setOpsText(ui, "Success");
    }
};

}  // namespace

QWidget* buildMultiClusterSyncView(uiState& ui) {
    auto* page = new QWidget;
    page->setObjectName("multicluster.page");
    auto* p = ownedBy(page, new SyncPage(ui));

    p->clusters = new QListWidget;
    p->clusters->setObjectName("multicluster.clusters");
    p->clusters->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* load = new QPushButton("Load Clusters");
    auto* selectAll = new QPushButton("Select All");
    auto* clear = new QPushButton("Clear");
    // This box belongs to the sub-view and is separate from ui.manifestEditor.
    p->manifest = new QPlainTextEdit(SampleManifest);
    p->manifest->setObjectName("multicluster.manifest");
    auto* apply = new QPushButton("Apply to Selected Clusters");
    markDestructive(apply);

    QObject::connect(load, &QPushButton::clicked, page, [p] { p->load(); });
    QObject::connect(selectAll, &QPushButton::clicked, page, [p] { p->selectAll(); });
    // Only the selection is dropped; the loaded rows and the manifest stay.
    QObject::connect(clear, &QPushButton::clicked, p->clusters, &QListWidget::clearSelection);
    QObject::connect(apply, &QPushButton::clicked, page, [p] { p->apply(); });

    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);

    auto* targets = new QGroupBox("Target Clusters");
    auto* targetsLayout = new QVBoxLayout(targets);
    targetsLayout->addWidget(p->clusters);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {load, selectAll, clear}) row->addWidget(b);
    row->addStretch(1);
    targetsLayout->addLayout(row);
    layout->addWidget(targets);

    auto* manifestGroup = new QGroupBox("Manifest");
    auto* manifestLayout = new QVBoxLayout(manifestGroup);
    manifestLayout->addWidget(p->manifest);
    manifestLayout->addWidget(apply);
    layout->addWidget(manifestGroup);
    return page;
}

}  // namespace ui::operations
