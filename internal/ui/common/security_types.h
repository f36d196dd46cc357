// The resource types the Security view lists, in its order; the global search sends hits of
// these types to that view unless the Workloads view lists them too.
#pragma once

#include <string>
#include <vector>

namespace ui {

inline const std::vector<std::string>& securityTypes() {
    static const std::vector<std::string> types = {"roles",
                                                   "clusterroles",
                                                   "serviceaccounts",
                                                   "rolebindings",
                                                   "clusterrolebindings",
                                                   "networkpolicies",
                                                   "certificates",
                                                   "issuers",
                                                   "clusterissuers",
                                                   "certificaterequests",
                                                   "ciliumnetworkpolicies",
                                                   "ciliumendpoints",
                                                   "ciliumidentities",
                                                   "ciliumclusterwidenetworkpolicies"};
    return types;
}

}  // namespace ui
