// The resource types the Workloads view lists, in its order: the one list the view, the resource
// search and the search's jump to a view all read.
#pragma once

#include <string>
#include <vector>

namespace core {

// WorkloadTypes returns the Workloads view's resource types, in its order.
inline const std::vector<std::string>& WorkloadTypes() {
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

}  // namespace core
