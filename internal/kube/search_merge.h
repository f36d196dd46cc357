// Merging the matches of global-search lists that ran at the same time, in discovery order.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "kube/records.h"

namespace kube {

// kSearchParallel is how many lists of one search run at the same time.
inline constexpr std::size_t kSearchParallel = 8;

// mergeSearchMatches joins the matches of each list (as matchObjects left them) in list order
// and stops after the object whose results reach kSearchResultCap, as a search that listed one
// type after the other would have.
std::vector<SearchResult> mergeSearchMatches(const std::vector<std::vector<SearchResult>>& lists);

// SearchPrefix calls stop once the lists finished so far, from the first on without a gap,
// hold kSearchResultCap matches: nothing after them can reach the results any more.
class SearchPrefix final {
  public:
    SearchPrefix(std::size_t lists, std::function<void()> stop)
        : m_done(lists, false), m_counts(lists, 0), m_stop(std::move(stop)) {}
    void finished(std::size_t index, std::size_t matches);

  private:
    std::mutex m_mu;
    std::vector<bool> m_done;
    std::vector<std::size_t> m_counts;
    std::size_t m_next = 0;
    std::size_t m_total = 0;
    std::function<void()> m_stop;
};

}  // namespace kube
