// Frames the list views share: batch fill, the text filter, the item context menu, the check
// that a list is still from the active cluster, batch actions over the selection and the list
// exports.
#include "ui/common/list_helpers.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QAction>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/state/ui_state.h"

namespace ui {

void fillList(QListWidget* list, const std::vector<ListRow>& rows) {
    const bool updates = list->updatesEnabled();
    const bool blocked = list->blockSignals(true);
    list->setUpdatesEnabled(false);
    list->clear();
    for (const auto& row : rows) {
        auto* item = new QListWidgetItem(QString::fromStdString(row.text));
        setItemStatusColor(item, row.status);
        list->addItem(item);
    }
    list->setUpdatesEnabled(updates);
    list->blockSignals(blocked);
}

namespace {

// lowerContains reports whether text, lower-cased as QString::toLower does it, contains the
// lower-cased needle. ASCII text (almost every name) is compared in place, without a lowered
// copy of each item's text on every keystroke.
bool lowerContains(const QString& text, const QString& needle) {
    const char16_t* begin = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* end = begin + text.size();
    if (std::any_of(begin, end, [](char16_t c) { return c >= 0x80; }))
        return text.toLower().contains(needle);
    const char16_t* n = reinterpret_cast<const char16_t*>(needle.constData());
    return std::search(begin, end, n, n + needle.size(), [](char16_t t, char16_t c) {
               return (t >= u'A' && t <= u'Z' ? char16_t(t + 32) : t) == c;
           }) != end;
}

}  // namespace

void applyListFilter(QListWidget* list, const std::string& needle) {
    const QString n = QString::fromStdString(std::string(base::trimSpace(needle))).toLower();
    std::vector<std::pair<QListWidgetItem*, bool>> changed;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        const bool hide = !n.isEmpty() && !lowerContains(item->text(), n);
        if (item->isHidden() != hide) changed.emplace_back(item, hide);
    }
    if (changed.empty()) return;
    // One repaint for all the rows that change, not one request per row.
    const bool updates = list->updatesEnabled();
    list->setUpdatesEnabled(false);
    for (const auto& [item, hide] : changed) item->setHidden(hide);
    list->setUpdatesEnabled(updates);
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
                             // Qt styles no single action of a menu; the sheet stays on the action
                             // for tests.
                             if (!e.styleSheet.empty())
                                 a->setProperty("styleSheet", e.styleSheet.c_str());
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
