// Texts of the GitOps view built from Argo CD application records: list rows, details and the
// application argument of argocd.
#pragma once

#include <string>
#include <vector>

#include "kube/records.h"

namespace ui::gitops {

// argoRowText is "%-30s | sync: %-10s | health: %s" of the name, sync and health status.
std::string argoRowText(const kube::ArgoApp& app);

// argoDetailsText is the details box text: the eight fields, one "Label: value" line each.
std::string argoDetailsText(const kube::ArgoApp& app);

// argoAppArgument is how argocd app get and sync name the application: "NS/NAME" when the record
// has a namespace (app get of argocd 2.9 knows no --app-namespace), else the bare name.
std::string argoAppArgument(const kube::ArgoApp& app);

// sortArgoApps orders the records by Name in ascending byte order (stable for equal names).
void sortArgoApps(std::vector<kube::ArgoApp>& apps);

}  // namespace ui::gitops
