// The groups of the Cluster view, each built in its own file.
#pragma once

#include <functional>

class QGroupBox;
class QPushButton;

namespace ui {
struct uiState;
}

namespace ui::cluster {

// ClusterGroup is a built group and its list load (none for the Longhorn group).
struct ClusterGroup {
    QGroupBox* box = nullptr;
    std::function<void()> refresh;
    QPushButton* watch = nullptr;  // the nodes group's Watch button
};

ClusterGroup buildClusterNodesGroup(uiState& ui);       // view_cluster_nodes.cpp
ClusterGroup buildClusterNamespacesGroup(uiState& ui);  // view_cluster_namespaces.cpp
ClusterGroup buildLonghornGroup(uiState& ui);           // view_cluster_longhorn.cpp

}  // namespace ui::cluster
