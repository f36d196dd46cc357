// The helm/argocd runner against fake programs: exact arguments, streams apart, failures.
#include "ui/common/cli_runner.h"

#include <gtest/gtest.h>

#include "fixtures/fake_programs.h"

namespace {

// A program without a grammar of its own, so every argument list reaches its replies.
TEST(CliRunner, ArgumentsVerbatimAndStandardOutputApart) {
    // Here a fake's reply is its standard output, its standard error and its exit code, in that
    // order.
    fixtures::FakePrograms fakes;
    fakes.reply("tool", {"list"},
                {"web\n", "WARNING: Kubernetes configuration file is group-readable\n", 0});
    // The empty string, the argument with a blank and the $(touch x) must each arrive as one
    // unchanged argument. A runner that joined them into a shell line would drop the first, split
    // the second and run the third.
    auto r = ui::runCli(base::Context::background(), "tool",
                        {"list", "-n", "", "-q", "a b", "$(touch x)"}, ui::CliLimit::Read);
    EXPECT_FALSE(r.error.has_value());
    EXPECT_EQ(r.standardOutput, "web\n");
    // The output field holds both streams. Searching it for each text leaves open the order in
    // which the two are joined.
    EXPECT_NE(r.output.find("WARNING: Kubernetes"), std::string::npos);
    EXPECT_NE(r.output.find("web\n"), std::string::npos);
    using Args = std::vector<std::string>;
    // A recorded call holds the arguments without the program's name, and the comparison also
    // proves that the program ran exactly once.
    EXPECT_EQ(fakes.calls("tool"),
              (std::vector<Args>{{"list", "-n", "", "-q", "a b", "$(touch x)"}}));
}

TEST(CliRunner, LongestLeadingArgumentsChooseTheReply) {
    fixtures::FakePrograms fakes;
    // The installed reply answers when no list given to reply() leads the call's arguments.
    fakes.install("tool", {"fallback\n", "", 0});
    fakes.reply("tool", {"app"}, {"app\n", "", 0});
    // The call app sync web begins with both {"app"} and {"app", "sync"}, and the longer one wins.
    // The call app get matches only {"app"}, and a call without arguments matches neither.
    fakes.reply("tool", {"app", "sync"}, {"", "permission denied\n", 20});
    auto sync =
        ui::runCli(base::Context::background(), "tool", {"app", "sync", "web"}, ui::CliLimit::Read);
    ASSERT_TRUE(sync.error.has_value());
    // A non-zero exit becomes an error that carries the code, yet the output is still filled, so a
    // caller can show what the program printed.
    EXPECT_EQ(sync.error->text(), "exit status 20");
    EXPECT_EQ(sync.output, "permission denied\n");
    EXPECT_EQ(sync.standardOutput, "");
    EXPECT_EQ(
        ui::runCli(base::Context::background(), "tool", {"app", "get"}, ui::CliLimit::Read).output,
        "app\n");
    EXPECT_EQ(ui::runCli(base::Context::background(), "tool", {}, ui::CliLimit::Read).output,
              "fallback\n");
    EXPECT_EQ(fakes.calls("tool").size(), 3u);
    // A call without arguments is recorded as an empty list, so the indexes of the calls keep the
    // order of the runs.
    EXPECT_EQ(fakes.calls("tool")[2], std::vector<std::string>{});
}

// The fakes of helm and argocd refuse what the real programs refuse, so a wrong flag or a
// missing argument fails a test instead of passing.
TEST(CliRunner, FakeHelmAndArgocdKeepTheirGrammar) {
    fixtures::FakePrograms fakes;
    // Both programs get one reply and no others, so "ok\n" shows that the grammar accepted the
    // arguments.
    fakes.install("helm", {"ok\n", "", 0});
    fakes.install("argocd", {"ok\n", "", 0});
    using Args = std::vector<std::string>;
    // A flag's value does not count as a positional argument: in status -n apps the flag takes
    // apps, so the refusal says 0 received.
    const struct {
        const char* name;
        const char* program;
        Args args;
        std::string refusal;  // empty: accepted
    } cases[] = {
        {"list of all releases", "helm", {"list", "-n", "", "--max", "0", "-q"}, ""},
        {"releases in every state the view acts on",
         "helm",
         {"list", "-n", "apps", "--deployed", "--failed", "--pending", "--uninstalling", "-o",
          "json"},
         ""},
        {"value in the same argument", "helm", {"list", "--namespace=apps"}, ""},
        {"unknown flag",
         "helm",
         {"list", "--all-the-things"},
         "Error: unknown flag: --all-the-things\n"},
        {"list takes no names",
         "helm",
         {"list", "web"},
         "Error: \"helm list\" accepts 0 to 0 arguments, received 1\n"},
        {"status needs a release",
         "helm",
         {"status", "-n", "apps"},
         "Error: \"helm status\" accepts 1 to 1 arguments, received 0\n"},
        {"flag without its value",
         "helm",
         {"status", "web", "-n"},
         "Error: flag needs an argument: -n\n"},
        {"repository with credentials",
         "helm",
         {"repo", "add", "p", "https://x", "--username", "u", "--password-stdin"},
         ""},
        {"unknown command", "helm", {"frobnicate"}, "Error: unknown command for \"helm\"\n"},
        {"app in its namespace", "argocd", {"app", "get", "team/web", "--refresh"}, ""},
        {"app get of 2.9 has no app namespace flag",
         "argocd",
         {"app", "get", "web", "-N", "team"},
         "Error: unknown flag: -N\n"},
        {"sync without a name",
         "argocd",
         {"app", "sync", "-N", "team"},
         "Error: \"argocd app sync\" accepts 1 to 99 arguments, received 0\n"},
        {"no subcommand", "argocd", {}, "Error: unknown command for \"argocd\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ui::runCli(base::Context::background(), c.program, c.args, ui::CliLimit::Read);
        if (c.refusal.empty()) {
            EXPECT_FALSE(r.error.has_value()) << r.output;
            EXPECT_EQ(r.output, "ok\n");
        } else {
            // The error must be present before the next line reads through it. A failure here
            // leaves the whole test, so later cases do not run.
            ASSERT_TRUE(r.error.has_value());
            EXPECT_EQ(r.error->text(), "exit status 1");
            EXPECT_EQ(r.output, c.refusal);
        }
    }
}

TEST(CliRunner, ProgramMissing) {
    // No helm is installed among these fakes, and one found elsewhere on the machine would break
    // the test, so the search path must not reach it.
    fixtures::FakePrograms empty(fixtures::FakePrograms::Path::Only);
    auto r = ui::runCli(base::Context::background(), "helm", {"list"}, ui::CliLimit::Read);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->text(), "exec: \"helm\": executable file not found in $PATH");
    EXPECT_EQ(r.output, "");
}

TEST(CliRunner, OptionLikeValuesRefused) {
    // Each field pairs a label with its value, and the label names the field in the message. A
    // value that begins with a dash would be read by the program as an option. With -x and -y both
    // offending, the earlier field is reported.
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
        // Comparing optionals checks acceptance and wording together, as std::nullopt equals only
        // an empty result.
        EXPECT_EQ(ui::refuseOptionLike(c.fields), c.want);
    }
}

}  // namespace
