// helm output readers: release and repository JSON, chart search JSON or text.
#include "ui/helm/helm_output.h"

#include <gtest/gtest.h>

#include "base/textfmt.h"

namespace {

using Names = std::vector<std::string>;

TEST(HelmOutput, Releases) {
    using ui::helm::HelmRelease;
    const struct {
        const char* name;
        std::string out;
        std::vector<HelmRelease> want;
    } cases[] = {
        {"list -o json",
         R"([{"name":"web","namespace":"apps","revision":"3","status":"deployed"},)"
         R"({"name":"api","status":"pending-install"}])",
         {{"api", "pending-install"}, {"web", "deployed"}}},
        {"blanks trimmed, empty names dropped",
         R"([{"name":"  b "},{"name":""},{"name":7},null,{"name":"a","status":" failed "}])",
         {{"a", "failed"}, {"b", ""}}},
        {"byte order, upper case first",
         R"([{"name":"web"},{"name":"Api"},{"name":"api"}])",
         {{"Api", ""}, {"api", ""}, {"web", ""}}},
        {"no releases", "[]\n", {}},
        {"null", "null", {}},
        {"the old line form", "web\nredis\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::helm::parseReleases(c.out), c.want);
    }
}

TEST(HelmOutput, ReleaseRowsAndColours) {
    const struct {
        std::string status, row, word;
    } cases[] = {
        {"deployed", "web  [deployed]", "Ready"},
        {"failed", "web  [failed]", "Failed"},
        {"pending-install", "web  [pending-install]", "Pending"},
        {"pending-upgrade", "web  [pending-upgrade]", "Pending"},
        {"pending-rollback", "web  [pending-rollback]", "Pending"},
        {"uninstalling", "web  [uninstalling]", "Pending"},
        {"superseded", "web  [superseded]", ""},
        {"", "web", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(ui::helm::releaseRowText({"web", c.status}), c.row);
        EXPECT_EQ(ui::helm::releaseStatusWord(c.status), c.word);
    }
}

TEST(HelmOutput, RepoNames) {
    const struct {
        const char* name;
        std::string out;
        Names want;
    } cases[] = {
        {"repo list -o json",
         R"([{"name":"bitnami","url":"https://charts.bitnami.com/bitnami"},)"
         R"({"name":"argo","url":"https://argoproj.github.io/argo-helm"}])",
         {"argo", "bitnami"}},
        // Sorted before the blanks go, as the listed lines always were.
        {"leading blanks sort first",
         R"([{"name":"b"},{"name":" c"},{"name":"a"}])",
         {"c", "a", "b"}},
        {"names that are not strings dropped",
         R"([{"name":7},{},null,{"name":""},{"name":"x"}])",
         {"x"}},
        {"null", "null", {}},
        {"empty array", "[]\n", {}},
        {"not JSON", "NAME\tURL\nbitnami\thttps://charts.bitnami.com/bitnami\n", {}},
        {"array of strings", R"(["bitnami"])", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::helm::parseRepoNames(c.out), c.want);
    }
}

TEST(HelmOutput, ChartSearch) {
    auto item = [](const std::string& name, const std::string& rest) {
        return base::padRight(name, 40) + " " + rest;
    };
    const struct {
        const char* name;
        std::string out;
        Names items;
        std::vector<ui::helm::searchResult> hits;
    } cases[] = {
        {"search repo -o json",
         R"([{"name":"bitnami/nginx","version":"15.1.0","app_version":"1.25.1",)"
         R"("description":"NGINX Open Source"},{"name":"ingress/ingress-nginx",)"
         R"("version":"4.7.1","description":"Ingress controller"}])",
         {item("bitnami/nginx", "15.1.0 | NGINX Open Source"),
          item("ingress/ingress-nginx", "4.7.1 | Ingress controller")},
         {{"bitnami/nginx", "15.1.0"}, {"ingress/ingress-nginx", "4.7.1"}}},
        {"objects without a string name skipped",
         R"([{"name":3,"version":"1"},{"name":null},{"version":"2"},null,{"name":"a/b"}])",
         {item("a/b", " | ")},
         {{"a/b", ""}}},
        {"version and description of other types are empty",
         R"([{"name":"a/b","version":1.5,"description":["x"]}])",
         {item("a/b", " | ")},
         {{"a/b", ""}}},
        {"a name longer than 40 stays whole",
         R"([{"name":"repo/a-chart-name-that-is-longer-than-forty-chars","version":"1"}])",
         {"repo/a-chart-name-that-is-longer-than-forty-chars 1 | "},
         {{"repo/a-chart-name-that-is-longer-than-forty-chars", "1"}}},
        {"padding counts code points",
         R"([{"name":"r/ü","version":"1","description":"d"}])",
         {"r/ü" + std::string(37, ' ') + " 1 | d"},
         {{"r/ü", "1"}}},
        {"empty array", "[]\n", {}, {}},
        {"null", "null", {}, {}},
        {"plain text lines kept, empty ones too",
         "\nNo results found\n\n  more  \n",
         {"No results found", "", "  more"},
         {}},
        {"an object is not a list", R"({"name":"a/b"})", {R"({"name":"a/b"})"}, {}},
        {"an array holding a string", R"([{"name":"a/b"},"x"])", {R"([{"name":"a/b"},"x"])"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = ui::helm::parseChartSearch(c.out);
        EXPECT_EQ(got.items, c.items);
        EXPECT_EQ(got.hits, c.hits);
    }
}

}  // namespace
