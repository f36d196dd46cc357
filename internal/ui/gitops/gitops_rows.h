// Texts of the GitOps view built from Argo CD application records: list rows and details.
#pragma once

#include <string>
#include <vector>

#include "kube/records.h"

namespace ui::gitops {

// argoRowText is "%-30s | sync: %-10s | health: %s" of the name, sync and health status.
std::string argoRowText(const kube::ArgoApp& app);

// argoDetailsText is the details box text: the eight fields, one "Label: value" line each.
std::string argoDetailsText(const kube::ArgoApp& app);

// sortArgoApps orders the records by Name in ascending byte order (stable for equal names).
void sortArgoApps(std::vector<kube::ArgoApp>& apps);

}  // namespace ui::gitops
