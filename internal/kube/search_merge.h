// Merging the matches of global-search lists that ran at the same time, in discovery order.
#pragma once

#include <cstddef>
#include <vector>

#include "kube/records.h"

namespace kube {

// kSearchParallel is how many lists of one search run at the same time.
inline constexpr std::size_t kSearchParallel = 8;

// mergeSearchMatches joins the matches of each list (as matchObjects left them) in list order
// and stops after the object whose results reach kSearchResultCap, as a search that listed one
// type after the other would have.
std::vector<SearchResult> mergeSearchMatches(const std::vector<std::vector<SearchResult>>& lists);

}  // namespace kube
