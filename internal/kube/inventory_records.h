// Inventory records from already-read objects: cost estimate, certificates, RBAC, CRDs.
#pragma once

#include <string>
#include <vector>

#include "core/json.h"
#include "core/timeparse.h"
#include "kube/records.h"

namespace kube {

// costEstimateFrom sums node capacity, container requests and claimed storage (a nullptr list
// failed and adds nothing) and prices them: 0.1 x storage GiB + (3 x memory GiB + 20 x cores).
CostEstimate costEstimateFrom(const core::json::array* nodes, const core::json::array* pods,
                              const core::json::array* pvcs);

// certInfoFrom fills a CertInfo from a cert-manager Certificate, DaysLeft counted from now.
// Ready comes from the condition of type "Ready": "Ready" for status "True", "NotReady" for
// "False", else its status word; empty without such a condition.
CertInfo certInfoFrom(const core::json::object& cert, core::Timestamp now);

// rbacBindingsFrom returns one record per subject of every role binding, then of every cluster
// role binding, each with the rules of the role it refers to (empty when not found). A nullptr
// list failed and leaves its part out.
std::vector<RBACBinding> rbacBindingsFrom(const core::json::array* roles,
                                          const core::json::array* clusterRoles,
                                          const core::json::array* roleBindings,
                                          const core::json::array* clusterRoleBindings);

// crdInfoFrom fills a CRDInfo from a CustomResourceDefinition, InstanceCount 0.
CRDInfo crdInfoFrom(const core::json::object& crd);

// crdPluralName is the part of a definition's name before its first "." (all of it without).
std::string crdPluralName(const std::string& name);

}  // namespace kube
