// The Kubernetes kind a plural resource name stands for, as event selectors and owner lookups need.
#pragma once

#include <string>

namespace kube {

// deriveKindFromResource returns the kind of 21 well-known plural names ("pods" gives "Pod",
// exact and case-sensitive); any other text comes back with the first letter of each word
// (a run of letters, digits and underscores) upper-cased ("po" gives "Po").
std::string deriveKindFromResource(const std::string& resource);

}  // namespace kube
