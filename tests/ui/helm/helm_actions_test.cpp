// The Helm action table run on a stub runner: guards in order, questions, argument lists,
// audit targets, failure texts and repository credentials that stay off the command line.
#include "ui/helm/helm_actions.h"

#include <gtest/gtest.h>

namespace {

using ui::helm::HelmCommand;
using ui::helm::HelmInputs;
using ui::helm::HelmThen;
using Args = std::vector<std::string>;

struct Stub {
    std::vector<HelmCommand> ran;
    ui::CliRun reply{"done\n", "done\n", std::nullopt};
    std::vector<std::string> questions;
    bool answer = true;

    ui::helm::HelmEffects run(const std::string& name, const HelmInputs& in) {
        const auto* action = ui::helm::findHelmAction(name);
        EXPECT_NE(action, nullptr) << name;
        return ui::helm::runHelmAction(
            *action, in,
            [this](const HelmCommand& c) {
                ran.push_back(c);
                return reply;
            },
            [this](const std::string& q) {
                questions.push_back(q);
                return answer;
            });
    }
};

HelmInputs release(std::string name, std::string ns) {
    HelmInputs in;
    in.release = std::move(name);
    in.ns = std::move(ns);
    return in;
}

TEST(HelmActions, CommandsQuestionsAndTargets) {
    constexpr auto Read = ui::CliLimit::Read;
    constexpr auto Change = ui::CliLimit::Change;
    HelmInputs upgrade = release("web", "apps");
    upgrade.chart = "./chart";
    upgrade.values = "~/v.yaml";
    HelmInputs rollback = release("web", "apps");
    rollback.revision = "3";
    HelmInputs install = release("edge", "ingress");
    install.chart = "ingress/nginx";
    HelmInputs repo;
    repo.repoName = "bitnami";
    repo.repoURL = "https://charts.example/b";
    const struct {
        const char* name;
        HelmInputs in;
        Args args;
        std::string question;
        std::string target;
        HelmThen then;
        ui::CliLimit limit;  // a change may take minutes, a read is cut sooner
    } cases[] = {
        {"status",
         release("web", ""),
         {"status", "web", "-n", ""},
         "",
         "/web",
         HelmThen::Nothing,
         Read},
        {"values",
         release("web", "apps"),
         {"get", "values", "web", "-n", "apps"},
         "",
         "apps/web",
         HelmThen::Nothing,
         Read},
        {"uninstall",
         release("web", "apps"),
         {"uninstall", "web", "-n", "apps"},
         "Uninstall Helm release web in namespace apps?",
         "apps/web",
         HelmThen::Releases,
         Change},
        {"upgrade",
         upgrade,
         {"upgrade", "web", "./chart", "-n", "apps", "--reuse-values", "-f", "~/v.yaml"},
         "",
         "apps/web",
         HelmThen::Releases,
         Change},
        {"rollback",
         rollback,
         {"rollback", "web", "3", "-n", "apps"},
         "Rollback Helm release web in namespace apps to revision 3?",
         "apps/web",
         HelmThen::Releases,
         Change},
        {"search.install",
         install,
         {"install", "edge", "ingress/nginx", "-n", "ingress"},
         "",
         "ingress/edge",
         HelmThen::Releases,
         Change},
        {"repo.add",
         repo,
         {"repo", "add", "bitnami", "https://charts.example/b"},
         "",
         "bitnami",
         HelmThen::Repos,
         Change},
        {"repo.remove",
         repo,
         {"repo", "remove", "bitnami"},
         "Remove Helm repo bitnami?",
         "bitnami",
         HelmThen::Repos,
         Change},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stub stub;
        auto e = stub.run(c.name, c.in);
        ASSERT_TRUE(e.ran);
        ASSERT_EQ(stub.ran.size(), 1u);
        EXPECT_EQ(stub.ran[0], (HelmCommand{c.args, std::nullopt, c.limit}));
        EXPECT_EQ(stub.questions, c.question.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{c.question});
        ASSERT_TRUE(e.audit.has_value());
        EXPECT_EQ(e.audit->target, c.target);
        EXPECT_TRUE(e.audit->err.ok());
        EXPECT_EQ(e.then, c.then);
        EXPECT_EQ(e.output, "done\n");
    }
}

HelmInputs repo(std::string name, std::string url) {
    HelmInputs in;
    in.repoName = std::move(name);
    in.repoURL = std::move(url);
    return in;
}

TEST(HelmActions, GuardsStopBeforeTheQuestionAndTheRun) {
    auto withRevision = [](std::string rev) {
        HelmInputs in = release("web", "apps");
        in.revision = std::move(rev);
        return in;
    };
    const struct {
        const char* name;
        const char* action;
        HelmInputs in;
        std::string status;
    } cases[] = {
        {"no release", "history", release("", "apps"), "Select a Helm release"},
        {"revision with a sign", "rollback", withRevision("+3"),
         "Revision must be a positive integer"},
        {"revision with a tail", "rollback", withRevision("3x"),
         "Revision must be a positive integer"},
        {"negative revision", "rollback", withRevision("-1"),
         "Revision must be a positive integer"},
        {"revision past every integer", "rollback", withRevision("99999999999999999999"),
         "Revision must be a positive integer"},
        {"option-like release", "status", release("--all", "apps"),
         "Release must not start with \"-\""},
        {"install without namespace", "install", release("web", ""),
         "Set install release name, chart, and namespace"},
        // helm dropped a password without a user and asked a terminal for a missing one.
        {"repository password without a user", "repo.add",
         repo("private", "https://:hunter2@charts.example"),
         "repo URL has a password but no user name"},
        {"repository user without a password", "repo.add",
         repo("private", "oci://ann@registry.example/charts"),
         "repo URL has user \"ann\" but no password"},
        {"an empty user information", "repo.add", repo("private", "https://@charts.example"),
         "repo URL has an \"@\" but no user name and password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stub stub;
        auto e = stub.run(c.action, c.in);
        EXPECT_FALSE(e.ran);
        EXPECT_EQ(e.status, c.status);
        EXPECT_TRUE(stub.ran.empty());
        EXPECT_TRUE(stub.questions.empty());
        EXPECT_FALSE(e.audit.has_value());
    }

    Stub declined;
    declined.answer = false;
    auto e = declined.run("rollback", withRevision("007"));
    EXPECT_FALSE(e.ran);
    EXPECT_EQ(e.status, "Helm rollback cancelled");
    EXPECT_EQ(declined.questions.size(), 1u);
    EXPECT_TRUE(declined.ran.empty());
}

TEST(HelmActions, FailureShowsTheProgramsWordsAndAuditsTheStatus) {
    Stub stub;
    stub.reply = {"Error: release: not found\n", "", base::Error("exit status 1")};
    auto e = stub.run("status", release("web", "apps"));
    EXPECT_EQ(e.status, "Helm status failed");
    ASSERT_TRUE(e.error.has_value());
    EXPECT_EQ(e.error->text(), "Error: release: not found");
    EXPECT_EQ(e.output, "Error: release: not found\n");
    EXPECT_EQ(e.audit->err.error().text(), "exit status 1");
    EXPECT_EQ(e.then, HelmThen::Nothing) << "a failure reloads nothing";
}

// A program that cannot be started prints nothing: its error says which and why.
TEST(HelmActions, FailureWithoutOutputNamesTheProgram) {
    Stub stub;
    stub.reply = {"", "", base::Error("exec: \"helm\": executable file not found in $PATH")};
    auto e = stub.run("status", release("web", "apps"));
    ASSERT_TRUE(e.error.has_value());
    EXPECT_EQ(e.error->text(), "exec: \"helm\": executable file not found in $PATH");
}

TEST(HelmActions, ReleaseListAsksForEveryRelease) {
    EXPECT_EQ(ui::helm::releaseListCommand("apps").args,
              (Args{"list", "-n", "apps", "--max", "0", "--deployed", "--failed", "--pending",
                    "--uninstalling", "-o", "json"}));
}

TEST(HelmActions, RepositoryCredentialsGoThroughStandardInput) {
    const struct {
        const char* name;
        std::string url;
        ui::helm::RepoCredentials want;
    } cases[] = {
        {"none", "https://charts.example/b", {"https://charts.example/b", {}, {}}},
        {"user and password",
         "https://ann:p%40ss:w@charts.example:8443/b?x=1",
         {"https://charts.example:8443/b?x=1", "ann", "p@ss:w"}},
        {"user only",
         "oci://ann@registry.example/charts",
         {"oci://registry.example/charts", "ann", {}}},
        {"an @ in the path is no user",
         "https://charts.example/a@b",
         {"https://charts.example/a@b", {}, {}}},
        {"no scheme", "ann:pw@charts", {"ann:pw@charts", {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::helm::splitRepoCredentials(c.url), c.want);
    }

    HelmInputs in;
    in.repoName = "private";
    in.repoURL = "https://ann:hunter2@charts.example/p";
    Stub stub;
    // A program that repeats what it read must not bring the password back into view.
    stub.reply = {"Error: 401 for ann:hunter2\n", "", base::Error("exit status 1 hunter2")};
    auto e = stub.run("repo.add", in);
    ASSERT_EQ(stub.ran.size(), 1u);
    EXPECT_EQ(stub.ran[0].args, (Args{"repo", "add", "private", "https://charts.example/p",
                                      "--username", "ann", "--password-stdin"}));
    EXPECT_EQ(stub.ran[0].input, "hunter2");
    EXPECT_EQ(e.audit->target, "private");
    for (const std::string& text :
         {e.status, e.error->text(), *e.output, e.audit->err.error().text(), e.run.standardOutput})
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(e.error->text(), "Error: 401 for ann:***");
}

// The URL field showed a typed password in the clear, also after a failed add.
TEST(HelmActions, RepositoryPasswordHiddenAndRevealed) {
    using ui::helm::HiddenPassword;
    const struct {
        const char* name;
        std::string url;
        HiddenPassword want;
    } cases[] = {
        {"user and password",
         "https://ann:p%40ss@charts.example:8443/b?x=1",
         {"https://ann:***@charts.example:8443/b?x=1", "p%40ss",
          "https://ann@charts.example:8443"}},
        {"a colon inside the password",
         "https://ann:a:b@charts.example",
         {"https://ann:***@charts.example", "a:b", "https://ann@charts.example"}},
        {"already hidden",
         "https://ann:***@charts.example",
         {"https://ann:***@charts.example", {}, ""}},
        {"user only", "oci://ann@registry.example", {"oci://ann@registry.example", {}, ""}},
        {"no user information",
         "https://charts.example/a@b",
         {"https://charts.example/a@b", {}, ""}},
        {"empty password",
         "https://ann:@charts.example",
         {"https://ann:***@charts.example", "", "https://ann@charts.example"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HiddenPassword got = ui::helm::hidePassword(c.url);
        EXPECT_EQ(got, c.want);
        if (got.password) EXPECT_EQ(ui::helm::revealPassword(got.shown, got), c.url);
    }
    // The password goes only where it was typed for: another host, scheme or user drops it
    // (it followed an edited host once). A newly typed password replaces it.
    const HiddenPassword pw{"https://ann:***@charts.example/a", "pw", "https://ann@charts.example"};
    const struct {
        const char* name;
        std::string shown, want;
    } reveals[] = {
        {"another path", "https://ann:***@charts.example/b", "https://ann:pw@charts.example/b"},
        {"another host", "https://ann:***@evil.example/a", "https://ann@evil.example/a"},
        {"another port", "https://ann:***@charts.example:444/a",
         "https://ann@charts.example:444/a"},
        {"another scheme", "http://ann:***@charts.example/a", "http://ann@charts.example/a"},
        {"another user", "https://bob:***@charts.example/a", "https://bob@charts.example/a"},
        {"no user", "https://charts.example/a", "https://charts.example/a"},
        {"a new password", "https://ann:new@charts.example", "https://ann:new@charts.example"},
    };
    for (const auto& r : reveals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ui::helm::revealPassword(r.shown, pw), r.want);
    }
    EXPECT_EQ(ui::helm::revealPassword("https://ann:***@charts.example", HiddenPassword{}),
              "https://ann:***@charts.example");
}

}  // namespace
