// The actions on the items of the Workloads and Security frame: the single-object actions, the
// batch actions over the selection and Fetch YAML on a double click.
#include "ui/common/resource_list_actions.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <fmt/format.h>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/list_helpers.h"
#include "ui/common/manifest_text.h"
#include "ui/common/resource_list_pane.h"
#include "ui/state/ui_state.h"

namespace ui {

// Runs the user's actions on the rows of a ResourceListPane, either on one object by name or on
// the whole selection. An action that calls the cluster takes type, namespace and address from the
// pane, asks mayAct whether the rows still match the active target, then calls the app and hands
// the outcome to the status bar or the shared display helpers. Deletes also ask for confirmation.
// After a confirmed batch or a successful single delete the pane is reloaded, which replaces its
// rows, so values needed later are copied beforehand.
ResourceListActions::ResourceListActions(ResourceListPane& pane) : m_pane(pane), m_ui(pane.ui) {}

ResourceListActions* ResourceListActions::install(ResourceListPane& pane) {
    auto* a = ownedBy(pane.page, new ResourceListActions(pane));
    using Row = ResourceListPane::Row;
    pane.addButton(Row::Batch, "Copy Selected", "Copy all selected item names to clipboard",
                   [a] { a->copySelected(); });
    pane.addButton(Row::Batch, "Describe Selected", "Describe all selected items",
                   [a] { a->describeSelected(); });
    markDestructive(pane.addButton(Row::Batch, "Delete Selected", "Delete all selected items",
                                   [a] { a->deleteSelected(); }));
    pane.addButton(Row::Batch, "Export JSON", "Export visible items as JSON",
                   [a] { a->exportVisible(false); });
    pane.addButton(Row::Batch, "Export CSV", "Export visible items as CSV",
                   [a] { a->exportVisible(true); });
    // Rows can carry suffixes added by the pane's decorate hook, so the name is read with
    // rawItemName instead of the row's text. The namespace is whatever the field holds at the
    // moment of the double click.
    QObject::connect(pane.itemList, &QListWidget::itemDoubleClicked, [a](QListWidgetItem* item) {
        std::string name = rawItemName(item);
        if (a->m_pane.currentType().empty() || name.empty()) return;
        a->fetchYaml(name, a->m_pane.fieldNamespace());
    });
    return a;
}

void ResourceListActions::fetchYaml(const std::string& name, const std::string& ns) {
    // mayAct has already put the reason in the status bar when it returns false, so the early
    // return adds no message.
    if (!m_pane.mayAct(ns)) return;
    std::string type = m_pane.currentType();
    auto yaml = m_ui.app->KubeGetResourceYAML(m_ui.ctx, m_pane.address(ns), name);
    // Recorded before the result is checked, so a failed fetch leaves an audit entry too. In the
    // workloads area, fetching web-1 of type pods is recorded as "ui.workloads.fetch-yaml" on
    // "pods/web-1".
    m_ui.recordAudit("ui." + m_pane.spec.area + ".fetch-yaml", type + "/" + name,
                     base::statusOf(yaml));
    if (!yaml) {
        m_ui.setStatusErr("Fetch YAML failed", yaml.error());
        return;
    }
    // When the text does not get loaded, the current view stays open and the success message is
    // not shown.
    if (!loadManifestText(m_ui, *yaml)) return;
    showOperationsSubView(m_ui, 3);
    m_ui.setStatus(m_pane.spec.yamlLoadedText);
}

void ResourceListActions::describe(const std::string& name, const std::string& ns) {
    if (!m_pane.mayAct(ns)) return;
    std::string type = m_pane.currentType();
    auto text = m_ui.app->KubeDescribeResource(m_ui.ctx, m_pane.address(ns), name);
    m_ui.recordAudit("ui." + m_pane.spec.area + ".describe", type + "/" + name,
                     base::statusOf(text));
    // The result is passed on whole, error included, so showDescribed gets the texts for both
    // outcomes.
    showDescribed(m_ui, text, "Describe failed", "Described " + type + "/" + name);
}

void ResourceListActions::events(const std::string& name, const std::string& ns) {
    if (!m_pane.mayAct(ns)) return;
    std::string type = m_pane.currentType();
    auto lines = m_ui.app->KubeResourceEvents(m_ui.ctx, m_pane.address(ns), name);
    m_ui.recordAudit("ui." + m_pane.spec.area + ".events", type + "/" + name,
                     base::statusOf(lines));
    showEventLines(m_ui, lines);
}

// what is the finished object text: "pods web-1" for one object or "3 pods" for a batch, which
// gives "Delete 3 pods in namespace dev?". Whether a namespace is named depends on the pane's
// current type, not on what. An empty ns is worded as default.
std::string ResourceListActions::deleteQuestion(const std::string& what,
                                                const std::string& ns) const {
    if (!m_pane.isClusterScoped(m_pane.currentType()))
        return fmt::format("Delete {} in namespace {}?", what, ns.empty() ? "default" : ns);
    return "Delete " + what + "?";
}

void ResourceListActions::deleteObject(const std::string& name, const std::string& ns,
                                       const std::string& cancelledText,
                                       const std::string& failPrefix) {
    // Type and address are taken before the question: a Watch tick may reload meanwhile.
    std::string type = m_pane.currentType();
    std::string addr = m_pane.address(ns);
    if (!m_pane.mayAct(ns)) return;
    if (!m_ui.confirmDanger(deleteQuestion(type + " " + name, ns))) {
        m_ui.setStatus(cancelledText);
        return;
    }
    // Uses the address taken before the question, not the pane's address at this moment. A failed
    // delete is audited as well; a cancelled one never gets here.
    auto st = m_ui.app->KubeDelete(m_ui.ctx, addr, name);
    m_ui.recordAudit("ui." + m_pane.spec.area + ".delete", type + "/" + name, st);
    if (!st) {
        m_ui.setStatusErr(failPrefix, st.error());
        return;
    }
    // Only a successful delete reloads; after a failure the rows and the error message are left in
    // place.
    m_pane.load();
}

void ResourceListActions::copyName(const std::string& name) {
    copyToClipboard(name);
    m_ui.setStatus("Name copied to clipboard");
}

void ResourceListActions::copySelected() {
    auto names = selectedItemNames(m_pane.itemList);
    // Returning here keeps the clipboard's earlier content when nothing is selected.
    if (names.empty()) {
        m_ui.setStatus("No items selected");
        return;
    }
    copyToClipboard(base::join(names, "\n"));
    m_ui.setStatus(fmt::format("Copied {} names to clipboard", names.size()));
}

void ResourceListActions::describeSelected() {
    auto names = selectedItemNames(m_pane.itemList);
    if (names.empty()) {
        m_ui.setStatus("No items selected");
        return;
    }
    const std::string ns = m_pane.fieldNamespace();
    if (!m_pane.mayAct(ns)) return;
    // describeEach is evaluated as an argument, so it has finished before showInOperations starts.
    showInOperations(m_ui, describeEach(m_ui, m_pane.address(ns), m_pane.currentType(), names),
                     fmt::format("Described {} items", names.size()));
}

void ResourceListActions::deleteSelected() {
    auto names = selectedItemNames(m_pane.itemList);
    if (names.empty()) {
        m_ui.setStatus("No items selected");
        return;
    }
    // Copies, as in deleteObject: the batch goes to the type and namespace the question named,
    // even if the pane reloads while it is open.
    std::string type = m_pane.currentType();
    std::string ns = m_pane.fieldNamespace();
    std::string addr = m_pane.address(ns);
    if (!m_pane.mayAct(ns)) return;
    if (!m_ui.confirmDanger(deleteQuestion(fmt::format("{} {}", names.size(), type), ns))) {
        m_ui.setStatus("Batch delete cancelled");
        return;
    }
    // Each name gets its own KubeDelete call, so a batch can succeed in part; outcome carries the
    // total and the number of failures.
    auto outcome = runBatch(
        m_ui, names, "ui." + m_pane.spec.area + ".batch-delete",
        [&type](const std::string& name) { return type + "/" + name; },
        [&](const std::string& name) { return m_ui.app->KubeDelete(m_ui.ctx, addr, name); });
    // With 5 names and 2 failures deleted is 3 and the summary reads "Deleted 3/5 pods (2
    // failed)"; without failures it is "Deleted 5 pods".
    int deleted = outcome.total - outcome.failed;
    std::string summary = outcome.failed == 0 ? fmt::format("Deleted {} {}", outcome.total, type)
                                              : fmt::format("Deleted {}/{} {} ({} failed)", deleted,
                                                            outcome.total, type, outcome.failed);
    // In the condition below, load() stands to the left of ||, so the list is reloaded even when
    // deletions failed; swapping the operands would skip the reload in just that case.
    m_ui.setStatus(summary);
    // What the delete did must stay readable, not be replaced at once by the reload's "Loaded";
    // a failed reload says so instead, unless some deletions failed.
    if (m_pane.load() || outcome.failed > 0) m_ui.setStatus(summary);
}

// Passes the list widget itself, not the selected names as the other batch actions do, so an empty
// selection does not stop an export.
void ResourceListActions::exportVisible(bool csv) {
    exportList(m_ui, m_pane.itemList, m_pane.currentType(), csv);
}

}  // namespace ui
