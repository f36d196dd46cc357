// The list frame the Cluster view's node and namespace lists share, with each list's texts.
#pragma once

#include <string>
#include <vector>

#include "ui/common/list_helpers.h"
#include "ui/state/session.h"

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QString;
class QWidget;

namespace ui {
struct uiState;
}

namespace ui::cluster {

// ClusterListTexts are one list's texts of the shared actions ("%d" where a count goes).
struct ClusterListTexts {
    const char* resource;
    const char* noCurrent;
    const char* noSelected;
    const char* yamlAction;
    const char* yamlFailed;
    const char* yamlLoaded;
    const char* describeAction;
    const char* describeFailed;
    const char* described;
    const char* copied;
    const char* describedMany;
    const char* jsonExported;
    const char* csvExported;
};

extern const ClusterListTexts kNodeListTexts;
extern const ClusterListTexts kNamespaceListTexts;

// currentItemName is rawItemName of the list's current item, "" without one.
std::string currentItemName(const QListWidget* list);

// copyName puts one name on the clipboard.
void copyName(uiState& ui, const std::string& name);

// ListActionButtons are the buttons of the shared actions; each may be null.
struct ListActionButtons {
    QPushButton* fetchYaml = nullptr;
    QPushButton* describe = nullptr;
    QPushButton* copySelected = nullptr;
    QPushButton* describeSelected = nullptr;
    QPushButton* exportJson = nullptr;
    QPushButton* exportCsv = nullptr;
};

// ClusterListFrame is a list's filter field, the list (extended selection), its details box and
// where its items were listed from, with the actions both lists share. It stays where it
// is while its widgets live (a member of a group's state).
struct ClusterListFrame {
    uiState& ui;
    const ClusterListTexts& texts;
    QLineEdit* filter = nullptr;
    QListWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;
    ListOrigin origin;

    // The widgets get the object names prefix + "Filter", prefix + "s" and prefix + "Details";
    // the filter starts from the session text at *filterKey, hides and shows the items and
    // stores every change there. owner holds the connections.
    ClusterListFrame(uiState& state, const ClusterListTexts& t, QWidget* owner,
                     const std::string& prefix, const char* placeholder,
                     std::string Session::*filterKey);

    // show puts the listed rows in, from the active cluster as it is now: the details box
    // empties and the filter applies.
    void show(const std::vector<ListRow>& rows);

    // detailsName is the current item's name when its details may load. Otherwise it is "" and
    // the box is cleared (no current item) or says that the list is from another cluster.
    std::string detailsName();

    // isCurrent is listIsCurrent for the shown items: every action on them checks it first.
    bool isCurrent() const;

    // fetchYaml loads the object's YAML into the manifest editor and shows the Manifest Editor;
    // describe writes its describe text into the Operations output. Both check isCurrent.
    void fetchYaml(const std::string& name);
    void describe(const std::string& name);

    // connectActions connects the buttons to the shared actions.
    void connectActions(const ListActionButtons& b);

    void fetchYamlOfCurrent();
    void describeCurrent();
    void copySelected();
    void describeSelected();
    void exportJson();
    void exportCsv();

  private:
    std::string Session::*m_filterKey;
    void filterChanged(const QString& text);
};

}  // namespace ui::cluster
