// Order, filter, rows and details of the RBAC view's bindings.
#include "ui/rbac/rbac_text.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/textfmt.h"

namespace ui::rbac {

// Puts the loaded bindings in order, tests one against the filter text and turns one into a list
// row or a details text. The functions share no state and depend only on their arguments;
// sortBindings is the one that changes what it is given.
void sortBindings(std::vector<kube::RBACBinding>& bindings) {
    // The sort is stable because one subject often has several bindings: equal kind and name keep
    // their loaded order. SubjectNamespace is not compared, so service accounts of the same name
    // from two namespaces also count as equal.
    std::stable_sort(bindings.begin(), bindings.end(),
                     [](const kube::RBACBinding& a, const kube::RBACBinding& b) {
                         if (a.SubjectKind != b.SubjectKind) return a.SubjectKind < b.SubjectKind;
                         return a.SubjectName < b.SubjectName;
                     });
}

bool bindingShown(const kube::RBACBinding& b, const std::string& filterText) {
    std::string needle = base::toLower(base::trimSpace(filterText));
    if (needle.empty()) return true;
    // The kinds are not searched. A needle may span two fields: "ce vi" finds subject "alice" with
    // role "view".
    std::string hay = base::toLower(b.SubjectName + " " + b.RoleName + " " + b.Namespace);
    return hay.find(needle) != std::string::npos;
}

std::string bindingRow(const kube::RBACBinding& b) {
    return fmt::format("{} | {} | {} | {}/{}", base::padRight(b.SubjectName, 20),
                       base::padRight(b.SubjectKind, 15), base::padRight(b.Namespace, 20),
                       b.RoleKind, b.RoleName);
}

std::string bindingDetails(const kube::RBACBinding& b) {
    std::string out = fmt::format("Subject: {} {}\n", b.SubjectKind, b.SubjectName);
    // A subject without a namespace gets no line at all, rather than an empty one.
    if (!b.SubjectNamespace.empty())
        out += fmt::format("Subject Namespace: {}\n", b.SubjectNamespace);
    out += fmt::format("Role: {} {}\n", b.RoleKind, b.RoleName);
    if (!b.Namespace.empty()) out += fmt::format("Binding Namespace: {}\n", b.Namespace);
    // A binding without rules still gets the heading, as "Rules (0):".
    out += fmt::format("Rules ({}):\n", b.Rules.size());
    for (const auto& r : b.Rules)
        out += fmt::format("  verbs: {}, resources: {}, apiGroups: {}\n", base::formatList(r.Verbs),
                           base::formatList(r.Resources), base::formatList(r.APIGroups));
    return out;
}

}  // namespace ui::rbac
