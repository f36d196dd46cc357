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

}  // namespace

QWidget* buildMultiClusterSyncView(uiState& ui) {
    auto* page = new QWidget;
    page->setObjectName("multicluster.page");

    auto* clusters = new QListWidget;
    clusters->setObjectName("multicluster.clusters");
    clusters->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* load = new QPushButton("Load Clusters");
    auto* selectAll = new QPushButton("Select All");
    auto* clear = new QPushButton("Clear");
    auto* manifest = new QPlainTextEdit(SampleManifest);
    manifest->setObjectName("multicluster.manifest");
    auto* apply = new QPushButton("Apply to Selected Clusters");
    apply->setStyleSheet("color: #c00000;");

    QObject::connect(load, &QPushButton::clicked, page, [&ui, clusters] {
        auto profiles = ui.app->ListClusters(ui.ctx);
        if (!profiles) {
            ui.setStatusErr("Cluster list failed", profiles.error());
            return;
        }
        clusters->setUpdatesEnabled(false);
        clusters->clear();
        for (const core::ClusterProfile& p : *profiles) {
            auto* item = new QListWidgetItem(
                QString::fromStdString(fmt::format("{} ({})", p.Name, p.ID)), clusters);
            item->setData(ClusterIDRole, QString::fromStdString(p.ID));
        }
        clusters->setUpdatesEnabled(true);
        ui.setStatus(fmt::format("Loaded {} clusters", profiles->size()));
    });
    QObject::connect(selectAll, &QPushButton::clicked, page, [clusters] {
        for (int i = 0; i < clusters->count(); ++i) clusters->item(i)->setSelected(true);
    });
    QObject::connect(clear, &QPushButton::clicked, page,
                     [clusters] { clusters->clearSelection(); });
    QObject::connect(apply, &QPushButton::clicked, page, [&ui, clusters, manifest] {
        const QList<QListWidgetItem*> rows = clusters->selectedItems();
        if (rows.isEmpty()) {
            ui.setStatus("Select at least one cluster");
            return;
        }
        std::string text = manifest->toPlainText().toStdString();
        if (base::trimSpace(text).empty()) {
            ui.setStatus("Manifest is empty");
            return;
        }
        std::vector<std::string> ids;
        for (const QListWidgetItem* row : rows) {
            std::string id = row->data(ClusterIDRole).toString().toStdString();
            if (!id.empty()) ids.push_back(std::move(id));
        }
        if (ids.empty()) {
            ui.setStatus("Could not extract cluster IDs");
            return;
        }
        if (!ui.confirmDanger(fmt::format("Apply manifest to {} clusters?", ids.size()))) {
            ui.setStatus("Apply cancelled");
            return;
        }
        base::Status st = ui.app->KubeApplyToClusters(ui.ctx, ids, text);
        ui.recordAudit("ui.multicluster.apply", base::join(ids, ","), st);
        if (!st) {
            ui.setStatusErr("Multi-cluster apply failed", st.error());
            setOpsText(ui, st.error().text());
            return;
        }
        ui.setStatus(fmt::format("Applied to {} clusters", ids.size()));
        setOpsText(ui, "Success");
    });

    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);

    auto* targets = new QGroupBox("Target Clusters");
    auto* targetsLayout = new QVBoxLayout(targets);
    targetsLayout->addWidget(clusters);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {load, selectAll, clear}) row->addWidget(b);
    row->addStretch(1);
    targetsLayout->addLayout(row);
    layout->addWidget(targets);

    auto* manifestGroup = new QGroupBox("Manifest");
    auto* manifestLayout = new QVBoxLayout(manifestGroup);
    manifestLayout->addWidget(manifest);
    manifestLayout->addWidget(apply);
    layout->addWidget(manifestGroup);
    return page;
}

}  // namespace ui::operations
