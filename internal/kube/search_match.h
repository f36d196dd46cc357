// Matching of listed objects against a global-search query by name and by label.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "kube/records.h"

namespace kube {

// kSearchResultCap: the search stops after the object whose results reach this many.
inline constexpr std::size_t kSearchResultCap = 200;

// normaliseQuery trims a query and case-folds it (base::foldCase); empty means "search nothing".
std::string normaliseQuery(std::string_view query);

// SearchMatches is what the lists of a search gave: the first hits, whole objects until they
// reach kSearchResultCap, and how many hits there were in all.
struct SearchMatches {
    std::vector<SearchResult> hits;
    std::size_t found = 0;
};

// matchObjects finds, for each item in order, a "name" result when its case-folded name
// contains query, then one "label k=v" result for the first label whose case-folded key or
// value contains it. Every result counts in out.found; out.hits keeps them until it holds
// kSearchResultCap or more (checked after each whole object). Returns whether it does.
bool matchObjects(const base::json::array& items, const std::string& kind, const std::string& query,
                  SearchMatches& out);

}  // namespace kube
