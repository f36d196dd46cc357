// The helm/argocd runner against fake programs: exact arguments, streams apart, failures.
#include "ui/common/cli_runner.h"

#include <gtest/gtest.h>

#include "fixtures/fake_programs.h"

namespace {

TEST(CliRunner, ArgumentsVerbatimAndStandardOutputApart) {
    fixtures::FakePrograms fakes;
    fakes.reply("helm", {"list"},
                {"web\n", "WARNING: Kubernetes configuration file is group-readable\n", 0});
    auto r = ui::runCli(base::Context::background(), "helm",
                        {"list", "-n", "", "-q", "a b", "$(touch x)"});
    EXPECT_FALSE(r.error.has_value());
    EXPECT_EQ(r.standardOutput, "web\n");
    EXPECT_NE(r.output.find("WARNING: Kubernetes"), std::string::npos);
    EXPECT_NE(r.output.find("web\n"), std::string::npos);
    using Args = std::vector<std::string>;
    EXPECT_EQ(fakes.calls("helm"),
              (std::vector<Args>{{"list", "-n", "", "-q", "a b", "$(touch x)"}}));
}

TEST(CliRunner, LongestLeadingArgumentsChooseTheReply) {
    fixtures::FakePrograms fakes;
    fakes.install("argocd", {"fallback\n", "", 0});
    fakes.reply("argocd", {"app"}, {"app\n", "", 0});
    fakes.reply("argocd", {"app", "sync"}, {"", "permission denied\n", 20});
    auto sync = ui::runCli(base::Context::background(), "argocd", {"app", "sync", "web"});
    ASSERT_TRUE(sync.error.has_value());
    EXPECT_EQ(sync.error->text(), "exit status 20");
    EXPECT_EQ(sync.output, "permission denied\n");
    EXPECT_EQ(sync.standardOutput, "");
    EXPECT_EQ(ui::runCli(base::Context::background(), "argocd", {"app", "get"}).output, "app\n");
    EXPECT_EQ(ui::runCli(base::Context::background(), "argocd", {}).output, "fallback\n");
    EXPECT_EQ(fakes.calls("argocd").size(), 3u);
    EXPECT_EQ(fakes.calls("argocd")[2], std::vector<std::string>{});
}

TEST(CliRunner, ProgramMissing) {
    fixtures::FakePrograms empty(fixtures::FakePrograms::Path::Only);
    auto r = ui::runCli(base::Context::background(), "helm", {"list"});
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->text(), "exec: \"helm\": executable file not found in $PATH");
    EXPECT_EQ(r.output, "");
}

TEST(CliRunner, OptionLikeValuesRefused) {
    const struct {
        const char* name;
        std::vector<ui::CliField> fields;
        std::optional<std::string> want;
    } cases[] = {
        {"chart naming a program to run",
         {{"Release name", "web"}, {"Chart", "--post-renderer=/x"}},
         "Chart must not start with \"-\""},
        {"first offending field named",
         {{"Release name", "-x"}, {"Chart", "-y"}},
         "Release name must not start with \"-\""},
        {"a dash inside is fine",
         {{"Chart", "bitnami/nginx-ingress"}, {"Repo URL", "https://a-b"}},
         std::nullopt},
        {"empty values are left to their own guards", {{"Chart", ""}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::refuseOptionLike(c.fields), c.want);
    }
}

}  // namespace
