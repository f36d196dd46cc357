// The Cluster view's "Longhorn Volumes" group: the volumes of one namespace and their details.
#include <algorithm>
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
#include "ui/common/helpers.h"
#include "ui/common/list_helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/state/ui_state.h"

namespace ui::cluster {
namespace {

// LonghornGroup holds the widgets and the shown volumes the group's handlers share.
struct LonghornGroup {
    uiState& ui;
    QGroupBox* box = nullptr;
    QLineEdit* nsField = nullptr;
    QListWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;
    // Where the shown volumes were listed from, and their names by row.
    ListOrigin origin;
    // Filled in the same loop as the rows, so names[i] belongs to list row i. Sorting or filtering
    // only one of the two would show the details of another volume.
    std::vector<std::string> names;

    explicit LonghornGroup(uiState& state) : ui(state) {}

    // A field that is blank after trimming means the default namespace, so the listing is not
    // asked for an empty one.
    std::string ns() const {
        std::string n = trimmedText(nsField);
        return n.empty() ? std::string("longhorn-system") : n;
    }

    void refresh() {
        // Rows, names and details are emptied before the query, so a failed listing leaves no
        // volumes of an earlier namespace or cluster on display.
        fillList(list, {});
        names.clear();
        details->clear();
        const std::string where = ns();
        auto volumes = ui.app->KubeListLonghornVolumes(ui.ctx, where);
        if (!volumes) {
            box->setTitle("Longhorn Volumes");
            return ui.setStatusErr("Longhorn list failed", volumes.error());
        }
        std::vector<ListRow> rows;
        for (const auto& v : *volumes) {
            rows.push_back({longhornRow(v), ""});
            names.push_back(v.Name);
        }
        // Origin and names are complete before the rows go in, so a currentTextChanged raised
        // while the list fills finds them matching the new rows.
        origin = activeOrigin(ui, where);
        fillList(list, rows);
        box->setTitle(QString::fromStdString(groupTitle("Longhorn Volumes", origin.cluster)));
        ui.setStatus(fmt::format("Loaded {} Longhorn volumes", volumes->size()));
    }

    // The details read the volumes anew and take the one named by the row: the cluster's list
    // may have changed since the rows were filled.
    void showDetails() {
        const int row = list->currentRow();
        // Qt gives -1 when there is no current row. With three names, rows 0 to 2 pass and -1 or 3
        // returns early.
        if (row < 0 || static_cast<size_t>(row) >= names.size()) return;
        // The namespace compared is the one the list came from, not the text now in the field, so
        // typing another namespace without refreshing does not make the list stale. A stale list
        // shows the explaining text instead of details.
        if (auto stale = staleListText(origin, activeOrigin(ui, origin.ns)); !stale.empty())
            return details->setPlainText(QString::fromStdString(stale));
        auto volumes = ui.app->KubeListLonghornVolumes(ui.ctx, origin.ns);
        if (!volumes) return;
        const std::string& name = names[size_t(row)];
        auto it = std::find_if(volumes->begin(), volumes->end(),
                               [&](const kube::LonghornVolume& v) { return v.Name == name; });
        // A volume that has gone since the listing empties the box, so the details of the volume
        // selected before do not stay under this row.
        if (it == volumes->end()) return details->clear();
        details->setPlainText(QString::fromStdString(longhornDetails(*it)));
    }
};

}  // namespace

ClusterGroup buildLonghornGroup(uiState& ui) {
    auto* box = new QGroupBox("Longhorn Volumes");
    // The box owns the group and is also the context of both connections, so the handlers can hold
    // a plain pointer to g.
    auto* g = ownedBy(box, new LonghornGroup(ui));
    g->box = box;
    g->nsField = new QLineEdit("longhorn-system");
    g->nsField->setObjectName("cluster.longhornNamespace");
    g->nsField->setPlaceholderText("Longhorn namespace");
    auto* refreshBtn = new QPushButton("Refresh Volumes");
    refreshBtn->setToolTip("List Longhorn volumes");
    g->list = new QListWidget;
    g->list->setObjectName("cluster.volumes");
    g->list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    g->details = new QPlainTextEdit;
    g->details->setObjectName("cluster.volumeDetails");
    g->details->setReadOnly(true);
    g->details->setMaximumHeight(120);

    QObject::connect(refreshBtn, &QPushButton::clicked, box, [g] { g->refresh(); });
    QObject::connect(g->list, &QListWidget::currentTextChanged, box, [g] { g->showDetails(); });

    auto* layout = new QVBoxLayout(box);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Namespace"));
    row->addWidget(g->nsField);
    row->addWidget(refreshBtn);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(g->list);
    layout->addWidget(g->details);
    // No refresh is handed out, so the volumes load only through the button above; a caller must
    // not call the empty refresh.
    return {box, nullptr, nullptr};
}

}  // namespace ui::cluster
