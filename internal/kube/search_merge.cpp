// Merging concurrent global-search lists into the order and cap of a one-by-one search.
#include "kube/search_merge.h"

#include "kube/search_match.h"

namespace kube {

std::vector<SearchResult> mergeSearchMatches(const std::vector<std::vector<SearchResult>>& lists) {
    std::vector<SearchResult> out;
    for (const auto& list : lists) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            out.push_back(list[i]);
            // An object's label match follows its name match; the cap is checked after both.
            const bool labelFollows =
                i + 1 < list.size() && list[i].Match == "name" && list[i + 1].Match != "name" &&
                list[i + 1].Name == list[i].Name && list[i + 1].Namespace == list[i].Namespace;
            if (labelFollows) continue;
            if (out.size() >= kSearchResultCap) return out;
        }
    }
    return out;
}

}  // namespace kube
