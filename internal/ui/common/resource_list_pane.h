// The frame the Workloads and Security views share: namespace, filter and label-selector row
// with Refresh and Watch, the type list, the item list, the details pane with its action and
// batch rows, the item loader and the details loader. The actions on the items are
// resource_list_actions.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kube/service.h"
#include "ui/common/list_helpers.h"
#include "ui/state/session.h"

class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QWidget;

namespace ui {

struct uiState;

// ResourcePaneSpec is what differs between the views that use the pane.
struct ResourcePaneSpec {
    std::string area;  // "workloads": object names "workloads.items", audit "ui.workloads.*"
    std::vector<std::string> types;
    std::vector<std::string> clusterScoped;  // addressed without a namespace
    std::string nsPlaceholder;
    std::string loadFailedPrefix;  // "Workload load failed"
    std::string yamlLoadedText;    // "Workload YAML loaded into editor"
    // Session keys: namespace and splitter are read at build (the shell writes them at quit);
    // type, filter and label selector are written on every change.
    std::string Session::*namespaceKey = nullptr;
    std::string Session::*splitterKey = nullptr;
    std::string Session::*typeKey = nullptr;
    std::string Session::*filterKey = nullptr;
    std::string Session::*labelsKey = nullptr;
    // list, when set, lists the objects of a type (type, namespace, address, label selector) in
    // place of KubeListWithStatus and KubeListWithStatusAndLabels.
    std::function<base::Result<kube::NamesAndStatuses>(
        const std::string& type, const std::string& ns, const std::string& addr,
        const std::string& selector)>
        list;
    // decorate adds suffixes to the sorted rows (text = name) of a type before they are shown.
    std::function<void(const std::string& type, const std::string& ns, std::vector<ListRow>& rows)>
        decorate;
    // detailsHead is the first lines of the details text.
    std::function<std::string(const std::string& type, const std::string& name,
                              const std::string& ns, bool clusterScoped)>
        detailsHead;
    // onCurrentItem runs when the current item's text changes (trimmed text); false skips the
    // details loader.
    std::function<bool(const std::string& text)> onCurrentItem;
};

class ResourceListPane final {
  public:
    // Row is a button row of the details pane: the view's actions, then the batch actions.
    enum class Row { Actions, Batch };

    // build creates the widgets and connects the frame's signals. The view then installs the
    // item actions (first, so the batch row keeps its place in the focus order), adds its own
    // buttons and menu, and calls start. The pane lives as long as page.
    static ResourceListPane* build(uiState& ui, ResourcePaneSpec spec);
    ~ResourceListPane();
    ResourceListPane(const ResourceListPane&) = delete;
    ResourceListPane& operator=(const ResourceListPane&) = delete;

    // addButton adds a button at the end of a row.
    QPushButton* addButton(Row row, const std::string& text, const std::string& tooltip,
                           std::function<void()> onClick);
    // start selects the saved (or first) type, which loads the list.
    void start();
    // load is the item loader; true when the list was filled.
    bool load();

    // currentType is the type of the loaded list ("" before a load or after a failed one).
    const std::string& currentType() const { return m_currentType; }
    // fieldNamespace is the namespace field's trimmed text, as actions use it.
    std::string fieldNamespace() const;
    bool isClusterScoped(const std::string& type) const;
    // address is the current type alone for a cluster-scoped type, else type + ":" + ns.
    std::string address(const std::string& ns) const;
    // currentName is rawItemName of the item list's current item ("" when none).
    std::string currentName() const;
    // mayAct reports whether an action in namespace ns may act on the list's items now
    // (listIsCurrent: the list is from where the action's calls would go); otherwise it shows
    // why in the status bar. Every action on the items checks it, reading ones too.
    bool mayAct(const std::string& ns) const;

    uiState& ui;
    const ResourcePaneSpec spec;
    QWidget* page = nullptr;  // toolbar row and splitter; the view sets its margins
    QLineEdit* nsField = nullptr;
    QSplitter* splitter = nullptr;
    QListWidget* itemList = nullptr;
    QPlainTextEdit* details = nullptr;

  private:
    ResourceListPane(uiState& ui, ResourcePaneSpec spec);
    void buildWidgets();
    void connectSignals();
    // loadDetails fills the details pane for the current item; while another cluster or
    // profile generation is active than the list's, it shows the list's origin instead of
    // asking anything.
    void loadDetails();
    // scope is ns for a namespaced current type, "" for a cluster-scoped one.
    std::string scope(const std::string& ns) const;

    QLineEdit* m_filterField = nullptr;
    QLineEdit* m_labelsField = nullptr;
    QPushButton* m_watchButton = nullptr;
    QListWidget* m_typeList = nullptr;
    QLabel* m_title = nullptr;
    QLayout* m_actionRow = nullptr;
    QLayout* m_batchRow = nullptr;
    std::string m_currentType;
    ListOrigin m_origin;  // where the shown items were loaded from
};

}  // namespace ui
