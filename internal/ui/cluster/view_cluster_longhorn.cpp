// The Cluster view's "Longhorn Volumes" group: the volumes of one namespace and their details.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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
    // The cluster and namespace the shown volumes were listed from, and their names by row.
    struct Shown {
        ListOrigin origin;
        std::vector<std::string> names;
    };
    auto shown = std::make_shared<Shown>();
    // The details read the volumes anew and take the one named by the row: the cluster's list
    // may have changed since the rows were filled.
    auto showDetails = [self, list, details, shown] {
        const int row = list->currentRow();
        if (row < 0 || static_cast<size_t>(row) >= shown->names.size()) return;
        const ListOrigin& from = shown->origin;
        if (auto stale = staleListText(from, self->activeCluster(), from.ns); !stale.empty())
            return details->setPlainText(QString::fromStdString(stale));
        auto volumes = self->app->KubeListLonghornVolumes(self->ctx, from.ns);
        if (!volumes) return;
        const std::string& name = shown->names[size_t(row)];
        auto it = std::find_if(volumes->begin(), volumes->end(),
                               [&](const kube::LonghornVolume& v) { return v.Name == name; });
        if (it == volumes->end()) return details->clear();
        details->setPlainText(QString::fromStdString(longhornDetails(*it)));
    };
    QObject::connect(refreshBtn, &QPushButton::clicked, box, [self, list, details, ns, shown] {
        fillList(list, {});
        shown->names.clear();
        details->clear();
        const std::string where = ns();
        auto volumes = self->app->KubeListLonghornVolumes(self->ctx, where);
        if (!volumes) return self->setStatusErr("Longhorn list failed", volumes.error());
        std::vector<ListRow> rows;
        for (const auto& v : *volumes) {
            rows.push_back({longhornRow(v), ""});
            shown->names.push_back(v.Name);
        }
        shown->origin = {self->activeCluster(), where};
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
