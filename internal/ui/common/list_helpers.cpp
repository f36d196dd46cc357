// Frames the list views share: batch fill, the item context menu, the check that a list is
// still from the active cluster, batch actions over the selection and the list exports.
#include "ui/common/list_helpers.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <QAbstractItemModel>
#include <QAction>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QSignalBlocker>

#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/state/ui_state.h"

namespace ui {

void fillList(QListWidget* list, const std::vector<ListRow>& rows) {
    const bool updates = list->updatesEnabled();
    const bool blocked = list->blockSignals(true);
    list->setUpdatesEnabled(false);
    list->clear();
    // One insertion for all the rows: a list tells its view of each insertion on its own. Rows
    // made by insertRows know their own row, so filling each is not a search of the list.
    const int count = static_cast<int>(rows.size());
    QAbstractItemModel* model = list->model();
    model->insertRows(0, count);
    {
        // Inserted just now: their texts and colours need no change notice of their own.
        const QSignalBlocker quiet(model);
        for (int i = 0; i < count; ++i) {
            const ListRow& row = rows[static_cast<std::size_t>(i)];
            QListWidgetItem* item = list->item(i);
            item->setText(QString::fromStdString(row.text));
            if (!row.status.empty()) setItemStatusColor(item, row.status);
        }
    }
    list->setUpdatesEnabled(updates);
    list->blockSignals(blocked);
}

void installItemMenu(uiState& ui, QListWidget* list,
                     std::function<std::vector<MenuEntry>(const std::string& name)> entriesFor) {
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    uiState* self = &ui;
    QObject::connect(list, &QListWidget::customContextMenuRequested, list,
                     [self, list, entriesFor = std::move(entriesFor)](const QPoint& pos) {
                         QListWidgetItem* item = list->itemAt(pos);
                         if (!item) return;
                         // Copied now: a tick may rebuild the list while the menu is open.
                         const std::string name = rawItemName(item);
                         if (name.empty()) return;
                         std::vector<MenuEntry> entries = entriesFor(name);
                         QMenu menu;
                         std::vector<std::pair<QAction*, std::function<void()>>> runs;
                         for (auto& e : entries) {
                             if (!e.run) {
                                 menu.addSeparator();
                                 continue;
                             }
                             QAction* a = menu.addAction(QString::fromStdString(e.text));
                             runs.emplace_back(a, std::move(e.run));
                         }
                         QAction* chosen = self->execMenu(menu, list->viewport()->mapToGlobal(pos));
                         if (!chosen) return;
                         for (auto& [a, run] : runs) {
                             if (a == chosen) {
                                 run();
                                 return;
                             }
                         }
                     });
}

ListOrigin activeOrigin(const uiState& ui, const std::string& ns) {
    std::string cluster = ui.activeCluster();
    const std::uint64_t generation = ui.app->ClusterGeneration(cluster);
    return {std::move(cluster), generation, ns};
}

std::string staleListText(const ListOrigin& from, const ListOrigin& now) {
    if (from.cluster == now.cluster && from.generation == now.generation && from.ns == now.ns)
        return "";
    std::string where = "cluster " + from.cluster;
    if (!from.ns.empty()) where += ", namespace " + from.ns;
    return "List is from " + where + ": refresh it first";
}

bool listIsCurrent(const uiState& ui, const ListOrigin& from, const std::string& ns) {
    const std::string text = staleListText(from, activeOrigin(ui, ns));
    if (text.empty()) return true;
    ui.setStatus(text);
    return false;
}

BatchOutcome runBatch(uiState& ui, const std::vector<std::string>& names,
                      const std::string& auditAction,
                      const std::function<std::string(const std::string& name)>& target,
                      const std::function<base::Status(const std::string& name)>& op) {
    BatchOutcome out;
    for (const auto& name : names) {
        base::Status st = op(name);
        ++out.total;
        if (!st) ++out.failed;
        ui.recordAudit(auditAction, target(name), st);
    }
    return out;
}

void exportList(uiState& ui, const QListWidget* list, const std::string& resource, bool csv) {
    exportListAs(ui, list, resource, csv, csv ? "Exported CSV" : "Exported JSON");
}

void exportListAs(uiState& ui, const QListWidget* list, const std::string& resource, bool csv,
                  const std::string& writtenStatus) {
    const std::string text = csv ? exportListToCSV(list) : exportListToJSON(list, resource);
    if (saveTextToFile(ui, ui.win, text, resource + (csv ? ".csv" : ".json")))
        ui.setStatus(writtenStatus);
}

}  // namespace ui
