// Row records, filter, rows and details of the Operators view's custom resource definitions.
#include "ui/operators/operators_text.h"

#include <fmt/format.h>

#include "base/textfmt.h"

namespace ui::operators {

// Turns custom resource definitions into flat row records and renders these as text. crdRowOf
// joins the versions once, so the filter, the list row and the details all work from the same
// record and need no access to the cluster.
CRDRow crdRowOf(const kube::CRDInfo& crd) {
    return CRDRow{crd.Name, crd.Group, base::join(crd.Versions, ", "), crd.Scope,
                  crd.InstanceCount};
}

std::string crdScopeMark(const std::string& scope) {
    return scope == "Cluster" ? "🌍" : "📁";
}

bool crdShown(const CRDRow& crd, const std::string& filterText) {
    std::string needle = base::toLower(base::trimSpace(filterText));
    if (needle.empty()) return true;
    // Name and group are searched as one string, so a needle may span the blank between them.
    return base::toLower(crd.Name + " " + crd.Group).find(needle) != std::string::npos;
}

std::string crdRow(const CRDRow& crd) {
    return fmt::format("{} {} | {} | instances: {}", base::padRight(crd.Name, 40),
                       crdScopeMark(crd.Scope), crd.Versions, crd.InstanceCount);
}

std::string crdDetails(const CRDRow& crd) {
    return fmt::format("Name: {}\nGroup: {}\nVersions: {}\nScope: {}\nInstances: {}", crd.Name,
                       crd.Group, crd.Versions, crd.Scope, crd.InstanceCount);
}

}  // namespace ui::operators
