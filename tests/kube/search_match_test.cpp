// Name and label matching of the global search, and its cap.
#include "kube/search_match.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

namespace json = boost::json;

// Returns the array by value, so it does not depend on the parsed document, which is gone after
// the call. Malformed text throws and fails the test.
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
    kube::SearchMatches out;
    // False means that the cap was not reached. An object can give one hit for its name and one
    // for its first matching label, so "nginx" appears twice but "frontend" once, despite two
    // matching labels. Label keys match too. "odd" gives nothing, as it has a label value that is
    // not a string.
    EXPECT_FALSE(kube::matchObjects(items, "Pod", kube::normaliseQuery("  NGINX \t"), out));
    std::vector<kube::SearchResult> want = {
        {"Pod", "web-nginx-1", "shop", "name"},
        {"Pod", "frontend", "shop", "label app=Nginx"},
        {"Pod", "nginx", "", "name"},
        {"Pod", "nginx", "", "label app=nginx"},
        {"Pod", "other", "", "label NGINX-role=x"},
    };
    EXPECT_EQ(out.hits, want);
    EXPECT_EQ(out.found, want.size());
}

// The hits stop after the object that reaches the cap; the count goes on to the end.
TEST(SearchMatch, KeepsHitsUpToTheCapAndCountsThemAll) {
    json::array items;
    for (int i = 0; i < 300; ++i) {
        items.push_back(json::object{
            {"metadata", {{"name", fmt::format("web-{}", i)}, {"labels", {{"app", "web"}}}}}});
    }
    kube::SearchMatches out;
    // Starts one below the cap of 200. The first object adds its name and its label together,
    // giving 201, and later objects add no hits.
    for (int i = 0; i < 199; ++i) out.hits.push_back({"X", "x", "", "name"});
    EXPECT_TRUE(kube::matchObjects(items, "Pod", "web", out));
    EXPECT_EQ(out.hits.size(), 201u);
    // 300 objects with two matches each; the 199 entries put in by hand are not counted.
    EXPECT_EQ(out.found, 600u);

    kube::SearchMatches fresh;
    EXPECT_TRUE(kube::matchObjects(items, "Pod", "web", fresh));
    // Here the first 100 objects fill the cap exactly.
    EXPECT_EQ(fresh.hits.size(), 200u);
    EXPECT_EQ(fresh.found, 600u);
}

TEST(SearchMatch, QueryNormalisation) {
    EXPECT_EQ(kube::normaliseQuery("  "), "");
    // Blanks are trimmed at the ends only, and letters outside ASCII are lowered as well.
    EXPECT_EQ(kube::normaliseQuery(" ÄrGER Ωmega "), "ärger ωmega");
}

// A hand table covered a few alphabets; names in other scripts were never found.
TEST(SearchMatch, NamesInEveryScriptMatchIgnoringCase) {
    json::array items;
    for (const char* name : {"\xD4\xB1\xD4\xB2-web",         // Armenian capitals
                             "\xF0\x90\x90\x80-api",         // Deseret capital
                             "\xE1\x82\xA0-db", "plain"}) {  // Georgian capital
        items.push_back(json::object{{"metadata", json::object{{"name", name}}}});
    }
    const struct {
        const char* name;
        std::string query;
        size_t found;
    } cases[] = {
        {"armenian small letters", "\xD5\xA1\xD5\xA2", 1},
        {"deseret small letter", "\xF0\x90\x90\xA8", 1},
        {"georgian small letter", "\xE2\xB4\x80", 1},
        {"ascii still", "PLAIN", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kube::SearchMatches out;
        // The query is normalised first, as the matcher is given lower-case queries throughout;
        // the capitals in the names are left for it to handle.
        kube::matchObjects(items, "Pod", kube::normaliseQuery(c.query), out);
        EXPECT_EQ(out.hits.size(), c.found);
    }
}

}  // namespace
