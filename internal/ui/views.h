// The view builders: each takes the shared uiState, builds its view once and returns the top
// widget that the shell puts on the view stack (or the Operations page stack).
#pragma once

#include <string>

class QWidget;

namespace ui {

struct uiState;

QWidget* buildClustersView(uiState& ui);    // view_clusters.cpp
QWidget* buildWorkloadsView(uiState& ui);   // view_workloads.cpp
QWidget* buildSecurityView(uiState& ui);    // view_security.cpp
QWidget* buildClusterView(uiState& ui);     // view_cluster.cpp
QWidget* buildOperationsView(uiState& ui);  // view_operations.cpp
QWidget* buildAuditView(uiState& ui);       // view_audit.cpp
QWidget* buildHelmView(uiState& ui);        // view_helm.cpp
QWidget* buildGitOpsView(uiState& ui);      // view_gitops.cpp
QWidget* buildEventsView(uiState& ui);      // view_events.cpp
QWidget* buildInsightsView(uiState& ui);    // view_insights.cpp
QWidget* buildRBACView(uiState& ui);        // view_rbac.cpp
QWidget* buildHubbleView(uiState& ui);      // view_hubble.cpp
QWidget* buildOperatorsView(uiState& ui);   // view_operators.cpp
QWidget* buildPluginsView(uiState& ui);     // view_plugins.cpp

// The Operations sub-views, in selector order.
QWidget* buildK8sOpsView(uiState& ui);            // view_k8s_ops.cpp
QWidget* buildTalosOpsView(uiState& ui);          // view_talos_ops.cpp
QWidget* buildPodOpsView(uiState& ui);            // view_pod_ops.cpp
QWidget* buildManifestView(uiState& ui);          // view_manifest.cpp
QWidget* buildMultiClusterSyncView(uiState& ui);  // view_multicluster.cpp

// openSearchDialog opens the global search dialog without blocking (search_dialog.cpp).
void openSearchDialog(uiState& ui);
// navigateToResource shows the view that lists kind and runs its refresh (search_dialog.cpp).
void navigateToResource(uiState& ui, const std::string& kind, const std::string& name);

}  // namespace ui
