// Row records, filter, rows and details of the Operators view's custom resource definitions.
#pragma once

#include <cstdint>
#include <string>

#include "kube/records.h"

namespace ui::operators {

// CRDRow is one definition as the view keeps it: its versions joined by ", ".
struct CRDRow {
    std::string Name;
    std::string Group;
    std::string Versions;
    std::string Scope;
    std::int64_t InstanceCount = 0;
};

// crdRowOf makes the row record of a definition.
CRDRow crdRowOf(const kube::CRDInfo& crd);

// crdScopeMark is "🌍" for the scope "Cluster" exactly and "📁" for any other.
std::string crdScopeMark(const std::string& scope);

// crdShown reports whether the filter text (trimmed, case ignored) occurs in the name and group
// joined by a blank; an empty filter shows all.
bool crdShown(const CRDRow& crd, const std::string& filterText);

// crdRow is "%-40s %s | %s | instances: %d": name, scope mark, versions and instance count.
std::string crdRow(const CRDRow& crd);

// crdDetails is the details pane text of one definition.
std::string crdDetails(const CRDRow& crd);

}  // namespace ui::operators
