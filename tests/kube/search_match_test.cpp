// Name and label matching of the global search, and its cap.
#include "kube/search_match.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

namespace json = boost::json;

json::array arr(const char* text) {
    return json::parse(text).as_array();
}

TEST(SearchMatch, NameThenFirstMatchingLabel) {
    auto items = arr(R"([
      {"metadata":{"name":"web-nginx-1","namespace":"shop"}},
      {"metadata":{"name":"frontend","namespace":"shop","labels":{"app":"Nginx","tier":"nginx"}}},
      {"metadata":{"name":"nginx","labels":{"app":"nginx"}}},
      {"metadata":{"name":"other","labels":{"NGINX-role":"x"}}},
      {"metadata":{"name":"odd","labels":{"a":1,"app":"nginx"}}},
      {"metadata":{"name":"none"}}])");
    std::vector<kube::SearchResult> out;
    EXPECT_FALSE(kube::matchObjects(items, "Pod", kube::normaliseQuery("  NGINX \t"), out));
    std::vector<kube::SearchResult> want = {
        {"Pod", "web-nginx-1", "shop", "name"},
        {"Pod", "frontend", "shop", "label app=Nginx"},
        {"Pod", "nginx", "", "name"},
        {"Pod", "nginx", "", "label app=nginx"},
        {"Pod", "other", "", "label NGINX-role=x"},
    };
    EXPECT_EQ(out, want);
}

TEST(SearchMatch, StopsAfterTheObjectThatReachesTheCap) {
    json::array items;
    for (int i = 0; i < 300; ++i) {
        items.push_back(json::object{
            {"metadata", {{"name", fmt::format("web-{}", i)}, {"labels", {{"app", "web"}}}}}});
    }
    std::vector<kube::SearchResult> out;
    for (int i = 0; i < 199; ++i) out.push_back({"X", "x", "", "name"});
    EXPECT_TRUE(kube::matchObjects(items, "Pod", "web", out));
    EXPECT_EQ(out.size(), 201u);

    std::vector<kube::SearchResult> fresh;
    EXPECT_TRUE(kube::matchObjects(items, "Pod", "web", fresh));
    EXPECT_EQ(fresh.size(), 200u);
}

TEST(SearchMatch, QueryNormalisation) {
    EXPECT_EQ(kube::normaliseQuery("  "), "");
    EXPECT_EQ(kube::normaliseQuery(" ÄrGER Ωmega "), "ärger ωmega");
    EXPECT_EQ(kube::lowerText("\xe2\x84\xaa"), "k");  // Kelvin sign
    EXPECT_EQ(kube::lowerText("a\xff"
                              "B"),
              "a\xff"
              "b");
}

}  // namespace
