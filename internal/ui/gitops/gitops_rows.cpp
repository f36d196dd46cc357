// GitOps row and details texts.
#include "ui/gitops/gitops_rows.h"

#include <algorithm>

#include "base/textfmt.h"

namespace ui::gitops {

// Turns application records into display texts and a command argument, and orders them by name;
// nothing here keeps state.
std::string argoRowText(const kube::ArgoApp& app) {
    return base::padRight(app.Name, 30) + " | sync: " + base::padRight(app.SyncStatus, 10) +
           " | health: " + app.HealthStatus;
}

std::string argoDetailsText(const kube::ArgoApp& app) {
    return "Name: " + app.Name + "\nNamespace: " + app.Namespace + "\nRepo URL: " + app.RepoURL +
           "\nPath: " + app.Path + "\nTarget Revision: " + app.TargetRevision +
           "\nSync Status: " + app.SyncStatus + "\nHealth Status: " + app.HealthStatus +
           "\nResources: " + std::to_string(app.Resources);
}

std::string argoAppArgument(const kube::ArgoApp& app) {
    // Namespace "argocd" and name "web" give "argocd/web"; without a namespace the result is
    // "web".
    return app.Namespace.empty() ? app.Name : app.Namespace + "/" + app.Name;
}

void sortArgoApps(std::vector<kube::ArgoApp>& apps) {
    // Byte order puts capitals first, so "Zeta" precedes "alpha"; records sharing a name keep
    // their incoming order.
    std::stable_sort(apps.begin(), apps.end(), [](const kube::ArgoApp& a, const kube::ArgoApp& b) {
        return a.Name < b.Name;
    });
}

}  // namespace ui::gitops
