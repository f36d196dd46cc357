// Order, filter, rows and details of the RBAC view's bindings.
#pragma once

#include <string>
#include <vector>

#include "kube/records.h"

namespace ui::rbac {

// sortBindings orders bindings by subject kind, then by subject name.
void sortBindings(std::vector<kube::RBACBinding>& bindings);

// bindingShown reports whether the filter text (trimmed, case ignored) occurs in the subject
// name, role name and binding namespace joined by single blanks; an empty filter shows all.
bool bindingShown(const kube::RBACBinding& binding, const std::string& filterText);

// bindingRow is "%-20s | %-15s | %-20s | %s/%s": subject name, subject kind, binding namespace,
// role kind and role name.
std::string bindingRow(const kube::RBACBinding& binding);

// bindingDetails lists the subject, the role and the role's rules, one line each.
std::string bindingDetails(const kube::RBACBinding& binding);

}  // namespace ui::rbac
