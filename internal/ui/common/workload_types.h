// The resource types the Workloads view lists, in its order; the global search sends hits of
// these types to that view.
#pragma once

#include <string>
#include <vector>

namespace ui {

inline const std::vector<std::string>& workloadTypes() {
    static const std::vector<std::string> types = {"pods",
                                                   "deployments",
                                                   "statefulsets",
                                                   "daemonsets",
                                                   "replicasets",
                                                   "services",
                                                   "ingresses",
                                                   "configmaps",
                                                   "secrets",
                                                   "persistentvolumeclaims",
                                                   "persistentvolumes",
                                                   "jobs",
                                                   "cronjobs",
                                                   "rolebindings",
                                                   "networkpolicies"};
    return types;
}

}  // namespace ui
