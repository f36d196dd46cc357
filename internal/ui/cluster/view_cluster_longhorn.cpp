// The Cluster view's "Longhorn Volumes" group: the volumes of one namespace and their details.
#include <fmt/format.h>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app.h"
#include "ui/cluster/cluster_text.h"
#include "ui/cluster/view_cluster_parts.h"
#include "ui/common/list_helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/state/ui_state.h"

namespace ui::cluster {

ClusterGroup buildLonghornGroup(uiState& ui) {
    auto* box = new QGroupBox("Longhorn Volumes");
    auto* nsField = new QLineEdit("longhorn-system");
    nsField->setObjectName("cluster.longhornNamespace");
    nsField->setPlaceholderText("Longhorn namespace");
    auto* refreshBtn = new QPushButton("Refresh Volumes");
    refreshBtn->setToolTip("List Longhorn volumes");
    auto* list = new QListWidget;
    list->setObjectName("cluster.volumes");
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* details = new QPlainTextEdit;
    details->setObjectName("cluster.volumeDetails");
    details->setReadOnly(true);
    details->setMaximumHeight(120);

    uiState* self = &ui;
    auto ns = [nsField] {
        std::string n = trimmedText(nsField);
        return n.empty() ? std::string("longhorn-system") : n;
    };
    // The details read the volumes anew, so a row is looked up in the cluster's current list.
    auto showDetails = [self, list, details, ns] {
        auto volumes = self->app->KubeListLonghornVolumes(self->ctx, ns());
        const int row = list->currentRow();
        if (!volumes || row < 0 || static_cast<size_t>(row) >= volumes->size()) return;
        details->setPlainText(QString::fromStdString(longhornDetails((*volumes)[row])));
    };
    QObject::connect(refreshBtn, &QPushButton::clicked, box, [self, list, details, ns] {
        fillList(list, {});
        details->clear();
        auto volumes = self->app->KubeListLonghornVolumes(self->ctx, ns());
        if (!volumes) return self->setStatusErr("Longhorn list failed", volumes.error());
        std::vector<ListRow> rows;
        for (const auto& v : *volumes) rows.push_back({longhornRow(v), ""});
        fillList(list, rows);
        self->setStatus(fmt::format("Loaded {} Longhorn volumes", volumes->size()));
    });
    QObject::connect(list, &QListWidget::currentTextChanged, box, showDetails);

    auto* layout = new QVBoxLayout(box);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Namespace"));
    row->addWidget(nsField);
    row->addWidget(refreshBtn);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(list);
    layout->addWidget(details);
    return {box, nullptr, nullptr};
}

}  // namespace ui::cluster
