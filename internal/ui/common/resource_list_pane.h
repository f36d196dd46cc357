// The frame the Workloads and Security views share: namespace, filter and label-selector row
// with Refresh and Watch, the type list, the item list, the details pane with its action and
// batch rows, the item loader, the details loader and the single-object actions both offer.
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
class QTimer;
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
    // build creates the widgets and connects the frame's signals; the view then adds its action
    // buttons and menu and calls start. The pane lives as long as page.
    static ResourceListPane* build(uiState& ui, ResourcePaneSpec spec);
    ~ResourceListPane();
    ResourceListPane(const ResourceListPane&) = delete;
    ResourceListPane& operator=(const ResourceListPane&) = delete;

    // addAction adds a button at the end of the action row.
    QPushButton* addAction(const std::string& text, const std::string& tooltip,
                           std::function<void()> onClick);
    // start selects the saved (or first) type, which loads the list.
    void start();

    // fieldNamespace is the namespace field's trimmed text, as actions use it.
    std::string fieldNamespace() const;
    bool isClusterScoped(const std::string& type) const;
    // address is the current type alone for a cluster-scoped type, else type + ":" + ns.
    std::string address(const std::string& ns) const;
    // currentName is rawItemName of the item list's current item ("" when none).
    std::string currentName() const;
    // target is "type/name" of the current type, as audit entries name objects.
    std::string target(const std::string& name) const;

    // load is the item loader; true when the list was filled.
    bool load();
    // loadDetails fills the details pane for the current item; while another cluster or profile
    // generation is active than the list's, it shows the list's origin instead of asking
    // anything.
    void loadDetails();
    // mayAct reports whether an action in namespace ns may act on the list's items now
    // (listIsCurrent: the list is from where the action's calls would go); otherwise it shows
    // why in the status bar. Every action on the items checks it, reading ones too.
    bool mayAct(const std::string& ns) const;

    // The single-object actions both views offer, on the current type in namespace ns (the
    // field's text when the action started; the menu reads it once when it opens); each checks
    // mayAct first. Delete questions name the namespace of a namespaced type.
    void fetchYaml(const std::string& name, const std::string& ns);
    void describe(const std::string& name, const std::string& ns);
    void events(const std::string& name, const std::string& ns);
    void deleteObject(const std::string& name, const std::string& ns,
                      const std::string& cancelledText, const std::string& failPrefix);
    void copyName(const std::string& name);

    uiState& ui;
    const ResourcePaneSpec spec;
    QWidget* page = nullptr;  // toolbar row and splitter; the view sets its margins
    QLineEdit* nsField = nullptr;
    QLineEdit* filterField = nullptr;
    QLineEdit* labelsField = nullptr;
    QPushButton* watchButton = nullptr;
    QSplitter* splitter = nullptr;
    QListWidget* typeList = nullptr;
    QListWidget* itemList = nullptr;
    QLabel* title = nullptr;
    QPlainTextEdit* details = nullptr;
    QTimer* watchTimer = nullptr;
    std::string currentType;
    ListOrigin origin;  // where the shown items were loaded from

  private:
    ResourceListPane(uiState& ui, ResourcePaneSpec spec);
    void buildWidgets();
    void connectSignals();
    void copySelected();
    void describeSelected();
    void deleteSelected();
    std::string deleteQuestion(const std::string& what, const std::string& ns) const;
    // scope is ns for a namespaced current type, "" for a cluster-scoped one.
    std::string scope(const std::string& ns) const;

    QLayout* m_actionRow = nullptr;
};

}  // namespace ui
