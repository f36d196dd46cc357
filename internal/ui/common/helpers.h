// UI helpers every view uses: state owned by a page, the Operations hand-off, clipboard, list
// exports, saving text, names of list items, status colours, the destructive mark and input
// checks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

class QListWidget;
class QListWidgetItem;
class QObject;
class QPushButton;
class QString;
class QWidget;

namespace ui {

struct uiState;

// runWhenDestroyed calls fn once, as owner is destroyed.
void runWhenDestroyed(QObject* owner, std::function<void()> fn);

// ownedBy deletes obj when owner is destroyed (a view's handler state lives as long as its
// page) and returns obj.
template <typename T>
T* ownedBy(QObject* owner, T* obj) {
    runWhenDestroyed(owner, [obj] { delete obj; });
    return obj;
}

// showOperationsSubView shows the Operations view and, when its selector is set, sub-view n
// (0 Kubernetes Resources, 1 Talos Nodes, 2 Pod Tools, 3 Manifest Editor, 4 Multi-Cluster Sync).
void showOperationsSubView(uiState& ui, int n);

// setOpsText replaces the Operations output's text.
void setOpsText(uiState& ui, const std::string& text);

// showInOperations puts text into the Operations output and shows it (sub-view 0) with status.
void showInOperations(uiState& ui, const std::string& text, const std::string& status);

// showOperationsFailure shows failedStatus with the error and puts outputPrefix and the error
// text into the Operations output; the window stays on the view it shows.
void showOperationsFailure(uiState& ui, const std::string& failedStatus,
                           const std::string& outputPrefix, const base::Error& err);

// showDescribed puts a describe text into the Operations output, shown with okStatus. A failed
// describe shows failedStatus with the error and "Describe failed: <error>" in the output, and the
// view stays.
void showDescribed(uiState& ui, const base::Result<std::string>& text,
                   const std::string& failedStatus, const std::string& okStatus);

// describeEach is the describe text of each name at address, each under "--- <type>/<name> ---"
// and apart by a blank line; one that fails reads "Describe failed: <error>".
std::string describeEach(uiState& ui, const std::string& address, const std::string& type,
                         const std::vector<std::string>& names);

// showEventLines puts event lines into the Operations output, shown with "Loaded <n> events". A
// failed read shows "Events fetch failed" with the error and "Events failed: <error>" in the
// output, and the view stays.
void showEventLines(uiState& ui, const base::Result<std::vector<std::string>>& lines);

// copyToClipboard replaces the system clipboard's text.
void copyToClipboard(const std::string& text);

// exportListToJSON is {"items": [{"name", "display"}...], "resource": resource} of the visible
// items, indented by two blanks, without a final newline.
std::string exportListToJSON(const QListWidget* list, const std::string& resource);

// exportListToCSV is "name,display" and one "%q,%q" line per visible item.
std::string exportListToCSV(const QListWidget* list);

// saveTextToFile lets the user choose a file ("Save Output", suggested name preselected; a name
// without extension gets the suggested name's, else ".txt") and writes text to it through
// App::WriteExportFile (0600, never over the application's own files). Returns true only when
// the file was written; a cancel returns false silently, a write error shows "Save Failed".
bool saveTextToFile(uiState& ui, QWidget* parent, const std::string& text,
                    const std::string& suggestedName);

// rawItemName is the item's trimmed text cut before the first two blanks followed by "[".
std::string rawItemName(const QListWidgetItem* item);

// selectedItemName is the trimmed text of the current item, suffixes kept; "" when none.
std::string selectedItemName(const QListWidget* list);

// selectedItemNames is rawItemName of each selected item that is not hidden, in the list's
// selection order (a selected item hidden by the filter is never acted on).
std::vector<std::string> selectedItemNames(const QListWidget* list);

// setItemStatusColor colours the item's text by its status word (exact match); others: unchanged.
void setItemStatusColor(QListWidgetItem* item, const std::string& status);

// kDestructiveSheet is the red text of a destructive button.
inline constexpr char kDestructiveSheet[] = "color: #c00000;";

// markDestructive gives a button that deletes, replaces or stops something its red text
// (kDestructiveSheet) and the property the dark sheet draws a light face for.
void markDestructive(QPushButton* button);

// validateRoleKind accepts exactly "Role" or "ClusterRole" after trimming.
base::Status validateRoleKind(const std::string& text);

// validatePort accepts a number 1..65535 read by parseInt from the trimmed text.
base::Status validatePort(const std::string& text);

// parseInt reads one decimal integer from the start of text as a "%d" scan does.
base::Result<std::int64_t> parseInt(const std::string& text);

// parseIntInRange reads the trimmed text as a whole decimal number (digits, an optional leading
// "-", nothing else) from min to max. Fails with "not a whole number: <text>" or
// "<n> is out of range <min>-<max>".
base::Result<std::int64_t> parseIntInRange(const std::string& text, std::int64_t min,
                                           std::int64_t max);

// qs is the UTF-8 text as a QString.
QString qs(const std::string& text);

// trimmed is the text without white space at both ends, as UTF-8.
std::string trimmed(const QString& text);

}  // namespace ui
