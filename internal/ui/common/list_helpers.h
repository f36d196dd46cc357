// Frames the list views share: batch fill, the item context menu, the check that a list is
// still from the active cluster, batch actions over the selection and the list exports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

class QListWidget;
class QPoint;

namespace ui {

struct uiState;

// ListRow is one item to show: its text and the status word that colours it (may be empty).
struct ListRow {
    std::string text;
    std::string status;
};

// fillList replaces the list's items with rows in one batch (updates and signals off while
// filling), colouring each by setItemStatusColor.
void fillList(QListWidget* list, const std::vector<ListRow>& rows);

// MenuEntry is one entry of an item's context menu. A null run makes a separator.
struct MenuEntry {
    std::string text;
    std::function<void()> run;
};

// installItemMenu gives the list a custom context menu: over an item with a non-empty
// rawItemName, entriesFor(name) builds a fresh menu at the pointer; the name is copied before
// the menu opens (a timer tick may rebuild the list meanwhile), so entries act on the item that
// was pointed at even when the list changed. Empty space or an empty name opens nothing.
void installItemMenu(uiState& ui, QListWidget* list,
                     std::function<std::vector<MenuEntry>(const std::string& name)> entriesFor);

// ListOrigin is where a list's items were loaded from, so where its actions' calls would go:
// the cluster that was active, the generation of its profile then (App::ClusterGeneration: a
// save may point the same id at another server) and, for a namespaced list, the namespace (""
// for a cluster-wide list).
struct ListOrigin {
    std::string cluster;
    std::uint64_t generation = 0;
    std::string ns;
};

// activeOrigin is the origin of a list in namespace ns ("" for a cluster-wide list) loaded now.
ListOrigin activeOrigin(const uiState& ui, const std::string& ns = "");

// staleListText is "" when an action on a list from `from` would reach the same cluster, profile
// generation and namespace as the list's calls did; `now` is where it would go (activeOrigin of
// the namespace the action would use). Otherwise it is "List is from cluster %s: refresh it
// first", with ", namespace %s" after the cluster for a namespaced list.
std::string staleListText(const ListOrigin& from, const ListOrigin& now);

// listIsCurrent shows staleListText in the status bar and returns false when it is not empty.
// Every action on a list's items checks it first, reading ones too; on false the caller sends
// nothing, asks nothing and writes no audit entry.
bool listIsCurrent(const uiState& ui, const ListOrigin& from, const std::string& ns = "");

// BatchOutcome counts a batch run.
struct BatchOutcome {
    int total = 0;
    int failed = 0;
};

// runBatch calls op for each name in order, goes on after failures and writes one audit entry
// per name (action, target(name), the op's status).
BatchOutcome runBatch(uiState& ui, const std::vector<std::string>& names,
                      const std::string& auditAction,
                      const std::function<std::string(const std::string& name)>& target,
                      const std::function<base::Status(const std::string& name)>& op);

// exportList saves the visible items as JSON (or CSV) through saveTextToFile under the
// suggested name resource + ".json"/".csv", and shows "Exported JSON"/"Exported CSV" only when
// the file was written.
void exportList(uiState& ui, const QListWidget* list, const std::string& resource, bool csv);

// exportListAs is exportList with the view's own success text.
void exportListAs(uiState& ui, const QListWidget* list, const std::string& resource, bool csv,
                  const std::string& writtenStatus);

}  // namespace ui
