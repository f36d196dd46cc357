// SearchResult of the core: one name hit of KubeSearchResources.
#pragma once

#include <string>

namespace core {

// SearchResult is one object whose name matched: its resource type and its name as listed.
struct SearchResult {
    std::string Resource;
    std::string Namespace;  // always empty
    std::string Name;

    bool operator==(const SearchResult&) const = default;
};

}  // namespace core
