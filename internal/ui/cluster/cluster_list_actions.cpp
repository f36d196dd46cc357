// The list frame the Cluster view's node and namespace lists share, with each list's texts.
#include "ui/cluster/cluster_list_actions.h"

#include <fmt/format.h>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/list_filter.h"
#include "ui/common/list_helpers.h"
#include "ui/common/manifest_text.h"
#include "ui/common/widget_rows.h"
#include "ui/state/ui_state.h"

namespace ui::cluster {

// Gives a node or namespace list its filter field, details box and shared actions, with the
// wording taken from a ClusterListTexts table. The constructor makes the widgets, show fills the
// list and remembers which cluster the rows came from, and connectActions ties buttons to the
// methods. Single-object actions use the current item, while copy and describe-many use the
// selection. The stored origin is compared with the active cluster before an object is fetched by
// name, because the same name may exist in another cluster. The tables are filled by position, so
// their order must match the struct's fields.
const ClusterListTexts kNodeListTexts = {
    "nodes",
    "Select a node",
    "No nodes selected",
    "ui.cluster.node-yaml",
    "Fetch node YAML failed",
    "Node YAML loaded into editor",
    "ui.cluster.node-describe",
    "Describe node failed",
    "Node described",
    "Copied {} node names",
    "Described {} nodes",
    "Exported nodes JSON",
    "Exported nodes CSV",
};

// The first text is also the resource name sent with the YAML, describe and export calls, so it is
// more than wording. The two texts with a count need exactly one {} for fmt to fill.
const ClusterListTexts kNamespaceListTexts = {
    "namespaces",
    "Select a namespace",
    "No namespaces selected",
    "ui.cluster.ns-yaml",
    "Fetch namespace YAML failed",
    "Namespace YAML loaded into editor",
    "ui.cluster.ns-describe",
    "Describe namespace failed",
    "Namespace described",
    "Copied {} namespace names",
    "Described {} namespaces",
    "Exported namespaces JSON",
    "Exported namespaces CSV",
};

// An empty string stands for "no current item", which callers test before acting. The current item
// is a single row, even when several are selected.
std::string currentItemName(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    return item ? rawItemName(item) : std::string();
}

void copyName(uiState& ui, const std::string& name) {
    copyToClipboard(name);
    ui.setStatus("Name copied to clipboard");
}

// The widgets have no parent yet; the caller must put them in a layout. filterKey is a pointer to
// a Session member, which lets each list keep its own saved filter with the same code. The
// connection captures this, so the frame must neither move nor be destroyed before owner.
ClusterListFrame::ClusterListFrame(uiState& state, const ClusterListTexts& t, QWidget* owner,
                                   const std::string& prefix, const char* placeholder,
                                   std::string Session::*filterKey)
    : ui(state), texts(t), m_filterKey(filterKey) {
    filter = new QLineEdit;
    filter->setObjectName(QString::fromStdString(prefix + "Filter"));
    filter->setPlaceholderText(placeholder);
    fitPlaceholder(filter);
    list = new QListWidget;
    list->setObjectName(QString::fromStdString(prefix + "s"));
    // Permits several selected rows for the copy and describe-many actions, next to the one
    // current row.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    details = new QPlainTextEdit;
    details->setObjectName(QString::fromStdString(prefix + "Details"));
    details->setReadOnly(true);
    details->setMaximumHeight(180);
    // The saved text goes in before the handler, so restoring it writes nothing back.
    if (!(ui.session.*filterKey).empty())
        filter->setText(QString::fromStdString(ui.session.*filterKey));
    QObject::connect(filter, &QLineEdit::textChanged, owner,
                     [this](const QString& text) { filterChanged(text); });
}

// Runs on each edit, so the session always holds the latest text and a rebuilt frame can start
// from it.
void ClusterListFrame::filterChanged(const QString& text) {
    ui.session.*m_filterKey = text.toStdString();
    applyListFilter(list, text.toStdString());
}

void ClusterListFrame::show(const std::vector<ListRow>& rows) {
    // Taken at the time of the call, so show must be given rows listed from the cluster that is
    // active now; later checks compare against this value.
    origin = activeOrigin(ui);
    // fillList mutes the list's signals: the box follows the cleared current item by hand.
    fillList(list, rows);
    details->clear();
    // The rows are new, so the filter text already in the field must be applied to them again.
    applyListFilter(list, filter->text().toStdString());
}

std::string ClusterListFrame::detailsName() {
    const std::string name = currentItemName(list);
    if (name.empty()) {
        details->clear();
        return "";
    }
    // An empty text means that the origins match. Otherwise the message replaces the details and
    // no name is returned, so the caller has nothing to look up in the wrong cluster.
    if (auto stale = staleListText(origin, activeOrigin(ui)); !stale.empty()) {
        details->setPlainText(QString::fromStdString(stale));
        return "";
    }
    return name;
}

bool ClusterListFrame::isCurrent() const {
    return listIsCurrent(ui, origin);
}

void ClusterListFrame::fetchYaml(const std::string& name) {
    if (!isCurrent()) return;
    auto yaml = ui.app->KubeGetResourceYAML(ui.ctx, texts.resource, name);
    // Recorded before the error check, so failed fetches reach the audit log as well.
    ui.recordAudit(texts.yamlAction, name, base::statusOf(yaml));
    if (!yaml) return ui.setStatusErr(texts.yamlFailed, yaml.error());
    // If the text is not loaded, the method ends without switching views or claiming success.
    if (!loadManifestText(ui, *yaml)) return;
    showOperationsSubView(ui, 3);
    ui.setStatus(texts.yamlLoaded);
}

// Unlike fetchYaml, it does not branch on the result itself: showDescribed gets the result with
// both the failure and the success text.
void ClusterListFrame::describe(const std::string& name) {
    if (!isCurrent()) return;
    auto text = ui.app->KubeDescribeResource(ui.ctx, texts.resource, name);
    ui.recordAudit(texts.describeAction, name, base::statusOf(text));
    showDescribed(ui, text, texts.describeFailed, texts.described);
}

// Pairs each button with a method pointer and skips null buttons, so a list can offer only some of
// the actions. The list is the context object: the connections end when it is destroyed.
void ClusterListFrame::connectActions(const ListActionButtons& b) {
    const struct {
        QPushButton* button;
        void (ClusterListFrame::*run)();
    } actions[] = {
        {b.fetchYaml, &ClusterListFrame::fetchYamlOfCurrent},
        {b.describe, &ClusterListFrame::describeCurrent},
        {b.copySelected, &ClusterListFrame::copySelected},
        {b.describeSelected, &ClusterListFrame::describeSelected},
        {b.exportJson, &ClusterListFrame::exportJson},
        {b.exportCsv, &ClusterListFrame::exportCsv},
    };
    for (const auto& a : actions)
        if (a.button)
            QObject::connect(a.button, &QPushButton::clicked, list,
                             [this, run = a.run] { (this->*run)(); });
}

void ClusterListFrame::fetchYamlOfCurrent() {
    const std::string name = currentItemName(list);
    if (name.empty()) return ui.setStatus(texts.noCurrent);
    fetchYaml(name);
}

void ClusterListFrame::describeCurrent() {
    const std::string name = currentItemName(list);
    if (name.empty()) return ui.setStatus(texts.noCurrent);
    describe(name);
}

// Puts one name on each line. It only reads the names from the list, so no cluster call is
// involved.
void ClusterListFrame::copySelected() {
    const auto names = selectedItemNames(list);
    if (names.empty()) return ui.setStatus(texts.noSelected);
    copyToClipboard(base::join(names, "\n"));
    // The format string comes from the table at run time, so fmt::runtime is needed to get past
    // fmt's compile-time check. Three selected nodes give "Copied 3 node names".
    ui.setStatus(fmt::format(fmt::runtime(texts.copied), names.size()));
}

// The selection is checked before the origin, so an empty selection gets its own message whichever
// cluster is active.
void ClusterListFrame::describeSelected() {
    const auto names = selectedItemNames(list);
    if (names.empty()) return ui.setStatus(texts.noSelected);
    if (!isCurrent()) return;
    showInOperations(ui, describeEach(ui, texts.resource, texts.resource, names),
                     fmt::format(fmt::runtime(texts.describedMany), names.size()));
}

// The bool chooses the format: false for JSON here, true for CSV in exportCsv.
void ClusterListFrame::exportJson() {
    exportListAs(ui, list, texts.resource, false, texts.jsonExported);
}

void ClusterListFrame::exportCsv() {
    exportListAs(ui, list, texts.resource, true, texts.csvExported);
}

}  // namespace ui::cluster
