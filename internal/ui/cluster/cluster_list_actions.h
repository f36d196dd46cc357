// The list actions the Cluster view's node and namespace lists share, with each list's texts.
#pragma once

#include <string>

#include "ui/state/session.h"

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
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

// fetchYamlInto loads the object's YAML into the manifest editor and shows the Manifest Editor.
void fetchYamlInto(uiState& ui, const ClusterListTexts& t, const std::string& name);
// describeInto writes the describe text into the Operations output.
void describeInto(uiState& ui, const ClusterListTexts& t, const std::string& name);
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

// ClusterListFrame is a list's filter field, the list (extended selection) and its details box.
struct ClusterListFrame {
    QLineEdit* filter = nullptr;
    QListWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;
};

// makeClusterListFrame builds the frame with object names prefix + "Filter", prefix + "s" and
// prefix + "Details"; the filter starts from the session text at *filterKey, hides and shows the
// items and stores every change there. owner holds the connections.
ClusterListFrame makeClusterListFrame(uiState& ui, QWidget* owner, const std::string& prefix,
                                      const char* placeholder, std::string Session::*filterKey);

// connectListActions connects the buttons to the shared actions on list.
void connectListActions(uiState& ui, const ClusterListTexts& t, QListWidget* list,
                        const ListActionButtons& b);

}  // namespace ui::cluster
