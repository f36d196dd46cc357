// Inventory records from already-read objects: cost estimate, certificates, RBAC, CRDs.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/timeparse.h"
#include "kube/records.h"

namespace kube {

// costEstimateFrom sums node capacity, container requests and claimed storage (a nullptr list
// failed and adds nothing) and prices them: 0.1 x storage GiB + (3 x memory GiB + 20 x cores).
CostEstimate costEstimateFrom(const base::json::array* nodes, const base::json::array* pods,
                              const base::json::array* pvcs);

// certInfoFrom fills a CertInfo from a cert-manager Certificate, DaysLeft counted from now.
// Ready comes from the condition of type "Ready": "Ready" for status "True", "NotReady" for
// "False", else its status word; empty without such a condition.
CertInfo certInfoFrom(const base::json::object& cert, base::Timestamp now);

// rbacBindingsFrom returns one record per subject of every role binding, then of every cluster
// role binding, each with the rules of the role it refers to (empty when not found). A nullptr
// list failed and leaves its part out.
std::vector<RBACBinding> rbacBindingsFrom(const base::json::array* roles,
                                          const base::json::array* clusterRoles,
                                          const base::json::array* roleBindings,
                                          const base::json::array* clusterRoleBindings);

// crdInfoFrom fills a CRDInfo from a CustomResourceDefinition, InstanceCount 0.
CRDInfo crdInfoFrom(const base::json::object& crd);

// crdPluralName is the part of a definition's name before its first "." (all of it without).
std::string crdPluralName(const std::string& name);

}  // namespace kube
