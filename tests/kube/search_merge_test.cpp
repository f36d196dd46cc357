// Concurrent search lists merged give what one list after the other gives, cap included.
#include "kube/search_merge.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kube/search_match.h"

namespace {

namespace json = boost::json;

// objects makes n objects of which every one matches "web" by name, and every second one also
// by label, so that results come one and two per object.
json::array objects(int n, const std::string& prefix) {
    json::array items;
    for (int i = 0; i < n; ++i) {
        json::object labels;
        if (i % 2 == 0) labels["app"] = "web";
        items.push_back(json::object{
            {"metadata", {{"name", fmt::format("{}-web-{}", prefix, i)}, {"labels", labels}}}});
    }
    return items;
}

TEST(SearchMerge, SameResultsAsListingOneTypeAfterTheOther) {
    const struct {
        const char* name;
        std::vector<int> sizes;  // objects per resource type
    } cases[] = {
        {"nothing", {}},
        {"under the cap", {3, 0, 5}},
        {"cap inside the second type", {60, 200, 10}},
        {"cap reached by a label match", {132, 1}},
        {"cap inside the first type", {400, 3}},
        {"many small types", {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<json::array> lists;
        for (size_t i = 0; i < c.sizes.size(); ++i)
            lists.push_back(objects(c.sizes[i], fmt::format("t{}", i)));
        kube::SearchMatches oneByOne;
        for (const auto& l : lists)
            if (kube::matchObjects(l, "Pod", "web", oneByOne)) break;
        std::vector<std::vector<kube::SearchResult>> each(lists.size());
        for (size_t i = 0; i < lists.size(); ++i) {
            kube::SearchMatches m;
            kube::matchObjects(lists[i], "Pod", "web", m);
            each[i] = std::move(m.hits);
        }
        EXPECT_EQ(kube::mergeSearchMatches(each), oneByOne.hits);
    }
}

}  // namespace
