// The Helm view against a fake helm first on PATH: exact argument lists, guards, parsing of
// standard output only, audit entries, and helm missing.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <csignal>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "base/process.h"
#include "fixtures/fake_programs.h"
#include "fixtures/process_checks.h"
#include "ui/audit_entries.h"
#include "ui/ui_harness.h"

namespace {

using Args = std::vector<std::string>;
using Calls = std::vector<Args>;
using uitest::AuditRow;

const char* const kGroupReadable =
    "WARNING: Kubernetes configuration file is group-readable. This is insecure. Location: "
    "/root/.kube/config\n";

// listArgs is the release listing of ns: every state the view acts on, as JSON.
Args listArgs(const std::string& ns) {
    return {"list",           "-n", ns,    "--max", "0", "--deployed", "--failed", "--pending",
            "--uninstalling", "-o", "json"};
}

// releasesJSON is helm's JSON list of the named releases, all deployed.
std::string releasesJSON(const std::vector<std::string>& names) {
    std::string out = "[";
    for (const auto& n : names)
        out += std::string(out.size() > 1 ? "," : "") + R"({"name":")" + n +
               R"(","namespace":"x","revision":"1","status":"deployed"})";
    return out + "]\n";
}

class HelmView : public ::testing::Test {
  public:
    void build() {
        ASSERT_TRUE(h.build());
        fakes.install("helm");
        fakes.clearCalls("helm");
    }
    void click(const char* name) { h.need<QPushButton>(name)->click(); }
    void set(const char* name, const char* text) { h.need<QLineEdit>(name)->setText(text); }
    // openRepoForm shows the Helm view with "private" as the repository's name.
    QLineEdit* openRepoForm() {
        h.win()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(h.win()));
        h.ui().stack->setCurrentIndex(h.ui().helmIdx);
        set("helm.repo.name", "private");
        return h.need<QLineEdit>("helm.repo.url");
    }
    // enter types text over the field's whole text with real keys and leaves it by Tab.
    static void enter(QLineEdit* field, const char* text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
    }
    QListWidget* releases() { return h.need<QListWidget>("helm.releases"); }
    QStringList items(const char* list) { return uitest::listTexts(h.need<QListWidget>(list)); }
    // loadReleases lists the named deployed releases (after a helm warning on standard error).
    void loadReleases(const std::vector<std::string>& names) {
        fakes.reply("helm", {"list"}, {releasesJSON(names), kGroupReadable, 0});
        click("helm.listReleases");
    }
    void selectRelease(const QString& name) {
        auto found = releases()->findItems(name + "  [", Qt::MatchStartsWith);
        ASSERT_EQ(found.size(), 1);
        releases()->setCurrentItem(found[0]);
    }
    Calls calls() { return fakes.calls("helm"); }
    std::string output() {
        return h.need<QPlainTextEdit>("helm.output")->toPlainText().toStdString();
    }

    fixtures::FakePrograms fakes;
    uitest::Harness h;
};

TEST_F(HelmView, BuildListsRepositoriesOnlyAndRestoresTheNamespace) {
    fakes.reply("helm", {"repo", "list"},
                {R"([{"name":"bitnami","url":"https://charts.bitnami.com/bitnami"},)"
                 R"({"name":"argo","url":"https://argoproj.github.io/argo-helm"}])",
                 kGroupReadable, 0});
    h.writeSession(R"({"helmNamespace": "apps"})");
    ASSERT_TRUE(h.build());
    EXPECT_EQ(fakes.calls("helm"), (Calls{{"repo", "list", "-o", "json"}}));
    EXPECT_EQ(items("helm.repos"), (QStringList{"argo", "bitnami"}));
    EXPECT_EQ(releases()->count(), 0);
    EXPECT_EQ(h.ui().helmNsField, h.need<QLineEdit>("helm.namespace"));
    EXPECT_EQ(h.ui().helmNsField->text(), "apps");
    EXPECT_EQ(h.need<QLabel>("helm.title")->text(), "No selection");
    EXPECT_EQ(h.need<QPlainTextEdit>("helm.details")->toPlainText(),
              "Select a Helm release to view details.");
    EXPECT_TRUE(h.auditLines().empty()) << "list loads are not recorded";
}

// helm's default list leaves out pending and uninstalling releases, the ones an operator most
// needs to roll back or uninstall; each row shows its state, and actions get the bare name.
TEST_F(HelmView, ReleaseListShowsEveryStateFromStandardOutputOnly) {
    build();
    set("helm.namespace", "   ");
    h.need<QPlainTextEdit>("helm.output")->setPlainText("kept");
    fakes.reply("helm", {"list"},
                {R"([{"name":"web","status":"deployed"},{"name":"  db  ","status":"failed"},)"
                 R"({"name":"api","status":"pending-upgrade"},{"name":" ","status":"deployed"},)"
                 R"({"name":"old","status":"uninstalling"},{"name":"bare"}])",
                 kGroupReadable, 0});
    click("helm.listReleases");
    EXPECT_EQ(calls(), (Calls{listArgs("default")}));
    EXPECT_EQ(h.need<QLineEdit>("helm.namespace")->text(), "default");
    // The warning on standard error would otherwise break the JSON.
    EXPECT_EQ(items("helm.releases"), (QStringList{"api  [pending-upgrade]", "bare", "db  [failed]",
                                                   "old  [uninstalling]", "web  [deployed]"}));
    EXPECT_EQ(releases()->item(0)->foreground().color(), QColor(234, 179, 8));
    EXPECT_EQ(releases()->item(2)->foreground().color(), QColor(239, 68, 68));
    EXPECT_EQ(h.statusText(), "Loaded 5 Helm releases");
    EXPECT_EQ(output(), "kept");

    selectRelease("api");
    EXPECT_EQ(h.need<QLabel>("helm.title")->text(), "api");
    EXPECT_EQ(h.need<QPlainTextEdit>("helm.details")->toPlainText(),
              "Release: api\nNamespace: default");
    h.need<QLineEdit>("helm.revision")->setText("2");
    h.confirmAnswers = {true};
    fakes.clearCalls("helm");
    click("helm.rollback");
    EXPECT_EQ(calls().front(), (Args{"rollback", "api", "2", "-n", "default"}));
    EXPECT_EQ(h.questions.back(), "Rollback Helm release api in namespace default to revision 2?");

    fakes.reply("helm", {"list"}, {"", "Error: Kubernetes cluster unreachable\n", 1});
    click("helm.listReleases");
    EXPECT_EQ(releases()->count(), 0);
    EXPECT_EQ(h.need<QLabel>("helm.title")->text(), "No selection");
    EXPECT_EQ(h.statusText(), "Helm list failed: Error: Kubernetes cluster unreachable");
    EXPECT_EQ(output(), "Error: Kubernetes cluster unreachable\n");
}

TEST_F(HelmView, ReleaseActionsRunTheirCommandLines) {
    const struct {
        const char* name;
        std::function<void(HelmView&)> start;
        std::deque<bool> answers;
        Args args;
        std::string audit;
        std::string status;
        bool reloads;
    } cases[] = {
        {"status",
         [](HelmView& t) { t.click("helm.status"); },
         {},
         {"status", "web", "-n", "apps"},
         "ui.helm.status",
         "Helm status fetched",
         false},
        {"values",
         [](HelmView& t) { t.click("helm.values"); },
         {},
         {"get", "values", "web", "-n", "apps"},
         "ui.helm.values",
         "Helm values fetched",
         false},
        {"history",
         [](HelmView& t) { t.click("helm.history"); },
         {},
         {"history", "web", "-n", "apps"},
         "ui.helm.history",
         "Helm history fetched",
         false},
        {"upgrade with the form's chart",
         [](HelmView& t) {
             t.set("helm.install.chart", " bitnami/nginx ");
             t.click("helm.upgrade");
         },
         {},
         {"upgrade", "web", "bitnami/nginx", "-n", "apps", "--reuse-values"},
         "ui.helm.upgrade",
         "Helm release upgraded",
         true},
        {"upgrade with a values file",
         [](HelmView& t) {
             t.set("helm.install.chart", "./chart");
             t.set("helm.upgradeValues", "  ~/v.yaml  ");
             t.click("helm.upgrade");
         },
         {},
         {"upgrade", "web", "./chart", "-n", "apps", "--reuse-values", "-f", "~/v.yaml"},
         "ui.helm.upgrade",
         "Helm release upgraded",
         true},
        {"rollback confirmed",
         [](HelmView& t) {
             t.set("helm.revision", " 3 ");
             t.click("helm.rollback");
         },
         {true},
         {"rollback", "web", "3", "-n", "apps"},
         "ui.helm.rollback",
         "Helm release rolled back",
         true},
        {"uninstall confirmed",
         [](HelmView& t) { t.click("helm.uninstall"); },
         {true},
         {"uninstall", "web", "-n", "apps"},
         "ui.helm.uninstall",
         "Helm release uninstalled",
         true},
    };
    build();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set("helm.namespace", "apps");
        loadReleases({"web"});
        selectRelease("web");
        fakes.clearCalls("helm");
        fakes.reply("helm", {c.args[0]}, {c.name + std::string(" done\n"), "", 0});
        h.confirmAnswers = c.answers;
        size_t auditBefore = h.auditLines().size();
        c.start(*this);
        Calls want{c.args};
        if (c.reloads) want.push_back(listArgs("apps"));
        EXPECT_EQ(calls(), want);
        EXPECT_EQ(output(), c.name + std::string(" done\n"));
        // The reload's "Loaded 1 Helm releases" must not replace the action's own text.
        EXPECT_EQ(h.statusText(), c.status);
        auto audit = uitest::auditRows(h);
        ASSERT_EQ(audit.size(), auditBefore + 1);
        EXPECT_EQ(audit.back(), (AuditRow{c.audit, "apps/web", "ok", ""}));
        EXPECT_TRUE(h.confirmAnswers.empty());
    }
    EXPECT_EQ(h.questions, (std::vector<std::string>{
                               "Rollback Helm release web in namespace apps to revision 3?",
                               "Uninstall Helm release web in namespace apps?"}));
}

TEST_F(HelmView, GuardsAndDeclinesRunNothing) {
    const struct {
        const char* name;
        std::function<void(HelmView&)> start;
        std::string status;
    } cases[] = {
        {"no release selected", [](HelmView& t) { t.click("helm.status"); },
         "Select a Helm release"},
        {"upgrade without a chart",
         [](HelmView& t) {
             t.selectRelease("web");
             t.click("helm.upgrade");
         },
         "Set a chart for upgrade in the Chart field of Install Release"},
        {"rollback without a revision",
         [](HelmView& t) {
             t.selectRelease("web");
             t.click("helm.rollback");
         },
         "Enter a revision number"},
        {"rollback to a word",
         [](HelmView& t) {
             t.selectRelease("web");
             t.set("helm.revision", "two");
             t.click("helm.rollback");
         },
         "Revision must be a positive integer"},
        {"rollback to zero",
         [](HelmView& t) {
             t.selectRelease("web");
             t.set("helm.revision", "0");
             t.click("helm.rollback");
         },
         "Revision must be a positive integer"},
        {"rollback to an option",
         [](HelmView& t) {
             t.selectRelease("web");
             t.set("helm.revision", "--dry-run");
             t.click("helm.rollback");
         },
         "Revision must be a positive integer"},
        {"rollback declined",
         [](HelmView& t) {
             t.selectRelease("web");
             t.set("helm.revision", "2");
             t.click("helm.rollback");
         },
         "Helm rollback cancelled"},
        {"uninstall declined",
         [](HelmView& t) {
             t.selectRelease("web");
             t.click("helm.uninstall");
         },
         "Helm uninstall cancelled"},
        {"upgrade to an option-like chart",
         [](HelmView& t) {
             t.selectRelease("web");
             t.set("helm.install.chart", "--post-renderer=/tmp/x");
             t.click("helm.upgrade");
         },
         "Chart must not start with \"-\""},
        {"install with a blank chart",
         [](HelmView& t) {
             t.set("helm.install.release", "web");
             t.set("helm.install.chart", "  ");
             t.click("helm.install");
         },
         "Set install release name, chart, and namespace"},
        {"install of an option-like chart",
         [](HelmView& t) {
             t.set("helm.install.release", "web");
             t.set("helm.install.chart", "--post-renderer=/tmp/x");
             t.click("helm.install");
         },
         "Chart must not start with \"-\""},
        {"install of an option-like release",
         [](HelmView& t) {
             t.set("helm.install.release", "--kube-context=prod");
             t.set("helm.install.chart", "bitnami/nginx");
             t.click("helm.install");
         },
         "Release name must not start with \"-\""},
        {"repo add without URL",
         [](HelmView& t) {
             t.set("helm.repo.name", "bitnami");
             t.click("helm.repo.add");
         },
         "Enter repo name and URL"},
        {"repo add of an option-like name",
         [](HelmView& t) {
             t.set("helm.repo.name", "--force-update");
             t.set("helm.repo.url", "https://charts.example");
             t.click("helm.repo.add");
         },
         "Repo name must not start with \"-\""},
        {"repo add of an option-like URL",
         [](HelmView& t) {
             t.set("helm.repo.name", "x");
             t.set("helm.repo.url", "--insecure-skip-tls-verify");
             t.click("helm.repo.add");
         },
         "Repo URL must not start with \"-\""},
        {"repo add of a user without a password",
         [](HelmView& t) {
             t.set("helm.repo.name", "x");
             t.set("helm.repo.url", "https://ann@charts.example");
             t.click("helm.repo.add");
         },
         "repo URL has user \"ann\" but no password"},
        {"repo add of a password without a user",
         [](HelmView& t) {
             t.set("helm.repo.name", "x");
             t.set("helm.repo.url", "https://:pw@charts.example");
             t.click("helm.repo.add");
         },
         "repo URL has a password but no user name"},
        {"repo remove without selection", [](HelmView& t) { t.click("helm.repo.remove"); },
         "Select a repo to remove"},
        {"search without query", [](HelmView& t) { t.click("helm.search"); },
         "Enter a search query"},
        {"search for an option",
         [](HelmView& t) {
             t.set("helm.search.query", "--kube-context=prod");
             t.click("helm.search");
         },
         "Search query must not start with \"-\""},
        {"install selected without hits", [](HelmView& t) { t.click("helm.search.install"); },
         "Select a chart from search results"},
    };
    build();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"helm.install.release", "helm.install.chart", "helm.revision",
                              "helm.repo.name", "helm.repo.url", "helm.search.query"})
            set(f, "");
        set("helm.namespace", "apps");
        loadReleases({"web"});
        fakes.clearCalls("helm");
        h.ui().setStatus("");
        c.start(*this);
        EXPECT_EQ(h.statusText(), c.status);
        EXPECT_EQ(calls(), Calls{});
        EXPECT_TRUE(h.auditLines().empty());
    }
}

TEST_F(HelmView, DoubleClickAndContextMenu) {
    build();
    set("helm.namespace", "apps");
    loadReleases({"db", "web"});
    releases()->resize(200, 200);
    fakes.clearCalls("helm");

    emit releases()->itemDoubleClicked(releases()->item(1));
    // The namespace field cleared after the load is passed as an empty argument.
    set("helm.namespace", "");
    emit releases()->itemDoubleClicked(releases()->item(0));
    EXPECT_EQ(calls(), (Calls{{"status", "web", "-n", "apps"}, {"status", "db", "-n", ""}}));
    auto audit = uitest::auditRows(h);
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[0].target, "apps/web");
    EXPECT_EQ(audit[1].target, "/db");

    set("helm.namespace", "apps");
    fakes.clearCalls("helm");
    const QPoint onWeb = releases()->visualItemRect(releases()->item(1)).center();
    h.menuChoices = {"Copy Name", "Get Values", "Uninstall", "Get History"};
    h.confirmAnswers = {false};
    for (int i = 0; i < 4; ++i) emit releases()->customContextMenuRequested(onWeb);
    EXPECT_EQ(h.menusShown[0], (std::vector<std::string>{"Get Status", "Get Values", "Get History",
                                                         "Copy Name", "Uninstall"}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "web");
    EXPECT_EQ(calls(),
              (Calls{{"get", "values", "web", "-n", "apps"}, {"history", "web", "-n", "apps"}}));
    EXPECT_EQ(h.questions,
              (std::vector<std::string>{"Uninstall Helm release web in namespace apps?"}));
    EXPECT_EQ(uitest::auditRows(h).size(), 4u) << "the declined uninstall is not recorded";
}

TEST_F(HelmView, FailingRunShowsTheProgramsWordsAndAuditsTheStatus) {
    build();
    loadReleases({"web"});
    selectRelease("web");
    fakes.reply("helm", {"status"}, {"", "Error: release: not found\n", 1});
    click("helm.status");
    EXPECT_EQ(h.statusText(), "Helm status failed: Error: release: not found");
    EXPECT_EQ(output(), "Error: release: not found\n");
    auto audit = uitest::auditRows(h);
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0], (AuditRow{"ui.helm.status", "default/web", "error", "exit status 1"}));
    EXPECT_EQ(releases()->currentItem()->text(), "web  [deployed]") << "a failure does not reload";
}

TEST_F(HelmView, InstallForm) {
    build();
    set("helm.namespace", "view-ns");
    set("helm.install.release", " web ");
    set("helm.install.chart", "bitnami/nginx");
    set("helm.install.namespace", "shop");
    click("helm.install");
    EXPECT_EQ(h.statusText(), "Helm release installed");
    set("helm.install.values", " /tmp/values.yaml ");
    click("helm.install");
    EXPECT_EQ(calls(),
              (Calls{{"install", "web", "bitnami/nginx", "-n", "shop"},
                     listArgs("view-ns"),
                     {"install", "web", "bitnami/nginx", "-n", "shop", "-f", "/tmp/values.yaml"},
                     listArgs("view-ns")}));
    auto audit = uitest::auditRows(h);
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[1], (AuditRow{"ui.helm.install", "shop/web", "ok", ""}));
    EXPECT_EQ(h.need<QLineEdit>("helm.install.release")->text(), " web ") << "no field is cleared";
}

TEST_F(HelmView, Repositories) {
    build();
    set("helm.repo.name", "bitnami");
    set("helm.repo.url", "https://charts.bitnami.com/bitnami");
    fakes.reply("helm", {"repo", "add"}, {"", "Error: looks like it is not a valid repo\n", 1});
    click("helm.repo.add");
    EXPECT_EQ(h.statusText(), "Helm repo add failed: Error: looks like it is not a valid repo");
    EXPECT_EQ(h.need<QLineEdit>("helm.repo.name")->text(), "bitnami");

    fakes.reply("helm", {"repo", "add"}, {"\"bitnami\" has been added\n", "", 0});
    fakes.reply("helm", {"repo", "list"}, {R"([{"name":"bitnami","url":"u"}])", "", 0});
    click("helm.repo.add");
    EXPECT_EQ(h.statusText(), "Helm repo added");
    EXPECT_EQ(h.need<QLineEdit>("helm.repo.name")->text(), "");
    EXPECT_EQ(h.need<QLineEdit>("helm.repo.url")->text(), "");
    EXPECT_EQ(items("helm.repos"), QStringList{"bitnami"});

    h.need<QListWidget>("helm.repos")->setCurrentRow(0);
    h.confirmAnswers = {false, true};
    h.ui().setStatus("");
    click("helm.repo.remove");
    EXPECT_EQ(h.statusText(), "") << "a declined removal shows nothing";
    fakes.reply("helm", {"repo", "list"}, {"[]", "", 0});
    click("helm.repo.remove");
    EXPECT_EQ(h.statusText(), "Helm repo removed");
    EXPECT_EQ(h.need<QListWidget>("helm.repos")->count(), 0);

    const Args add{"repo", "add", "bitnami", "https://charts.bitnami.com/bitnami"};
    const Args list{"repo", "list", "-o", "json"};
    EXPECT_EQ(calls(), (Calls{add, add, list, {"repo", "remove", "bitnami"}, list}));
    EXPECT_EQ(h.questions,
              (std::vector<std::string>{"Remove Helm repo bitnami?", "Remove Helm repo bitnami?"}));
    auto audit = uitest::auditRows(h);
    ASSERT_EQ(audit.size(), 3u);
    EXPECT_EQ(audit[0], (AuditRow{"ui.helm.repo.add", "bitnami", "error", "exit status 1"}));
    EXPECT_EQ(audit[2], (AuditRow{"ui.helm.repo.remove", "bitnami", "ok", ""}));
}

// An http:// repository was added without a word, its credentials then sent in clear.
TEST_F(HelmView, PlainHttpRepositoryAsksFirst) {
    build();
    set("helm.repo.name", "local");
    set("helm.repo.url", "HTTP://ann:secret@charts.lan");
    h.confirmAnswers = {false};
    click("helm.repo.add");
    EXPECT_EQ(h.statusText(), "Helm repo add cancelled");
    EXPECT_TRUE(calls().empty()) << "nothing runs after a No";
    ASSERT_EQ(h.questions.size(), 1u);
    EXPECT_NE(h.questions[0].find("over plain http"), std::string::npos) << h.questions[0];
    EXPECT_EQ(h.questions[0].find("secret"), std::string::npos) << "no password in the question";

    fakes.reply("helm", {"repo", "add"}, {"\"local\" has been added\n", "", 0});
    fakes.reply("helm", {"repo", "list"}, {"[]", "", 0});
    h.confirmAnswers = {true};
    click("helm.repo.add");
    EXPECT_EQ(h.statusText(), "Helm repo added");
    ASSERT_FALSE(calls().empty());
    EXPECT_EQ(calls()[0], (Args{"repo", "add", "local", "HTTP://charts.lan", "--username", "ann",
                                "--password-stdin"}));

    // https asks nothing.
    set("helm.repo.name", "safe");
    set("helm.repo.url", "https://charts.example");
    h.questions.clear();
    click("helm.repo.add");
    EXPECT_TRUE(h.questions.empty());
}

// A failed helm put its whole output into the status text.
TEST_F(HelmView, FailureStatusKeepsTheLastLinesAndTheOutputBoxAll) {
    build();
    std::string out;
    for (int i = 0; i < 2000; ++i) out += "warning: line " + std::to_string(i) + "\n";
    out += "Error: release web failed\n";
    fakes.reply("helm", {"list"}, {"", out, 1});
    click("helm.listReleases");
    const std::string status = h.statusText();
    EXPECT_LE(status.size(), std::string("Helm list failed: ").size() + 300 + 3) << status;
    EXPECT_EQ(status.rfind("Helm list failed: \u2026", 0), 0u) << status;
    EXPECT_NE(status.find("warning: line 1999\nError: release web failed"), std::string::npos);
    EXPECT_EQ(h.need<QPlainTextEdit>("helm.output")->toPlainText().toStdString(), out);
}

// A typed password stayed readable in the URL field, also after a failed add.
TEST_F(HelmView, RepositoryPasswordHiddenOnceTheURLIsEntered) {
    build();
    auto* url = openRepoForm();
    enter(url, "https://ann:hunter2@charts.example/p");
    EXPECT_EQ(url->text(), "https://ann:***@charts.example/p");
    EXPECT_FALSE(url->isUndoAvailable()) << "undo would bring the password back";

    fakes.reply("helm", {"repo", "add"}, {"", "Error: 401 Unauthorized\n", 1});
    click("helm.repo.add");
    EXPECT_EQ(h.statusText(), "Helm repo add failed: Error: 401 Unauthorized");
    EXPECT_EQ(url->text(), "https://ann:***@charts.example/p");
    fakes.reply("helm", {"repo", "add"}, {"", "", 0});
    click("helm.repo.add");
    EXPECT_EQ(h.statusText(), "Helm repo added");
    const Args add{"repo",       "add", "private",         "https://charts.example/p",
                   "--username", "ann", "--password-stdin"};
    EXPECT_EQ(calls().at(0), add);
    EXPECT_EQ(calls().at(1), add);
    for (const auto& line : h.auditLines()) EXPECT_EQ(line.find("hunter2"), std::string::npos);

    // Typed and added at once: the click hides it before anything runs.
    set("helm.repo.name", "other");
    set("helm.repo.url", "https://bob:s3cret@charts.example/o");
    fakes.reply("helm", {"repo", "add"}, {"", "Error: 500\n", 1});
    click("helm.repo.add");
    EXPECT_EQ(url->text(), "https://bob:***@charts.example/o");
}

// A helm that let its pipes go and ran on froze the window for good (the wait after the pipes'
// end had no limit); one that exited while a child it left held the pipes was reported as past
// its limit, its list lost.
TEST_F(HelmView, AnExitEndsTheRunAndTheLimitHoldsAfterThePipesClose) {
    const base::ProgramLimits saved = base::programLimits();
    using std::chrono::milliseconds;
    base::setProgramLimits({milliseconds(300), milliseconds(300), milliseconds(50)});
    build();
    // A hang guard only: what the runs left is killed after a minute, so a run that never ends
    // fails the test instead of stopping it.
    std::promise<void> finished;
    auto guard = std::async(std::launch::async, [&, done = finished.get_future()] {
        if (done.wait_for(std::chrono::minutes(1)) == std::future_status::ready) return;
        for (int pid : fakes.pids("helm")) ::kill(pid, SIGKILL);
    });
    set("helm.namespace", "default");
    fakes.reply("helm", {"list"}, {.out = releasesJSON({"web"}), .closesOutput = true});
    click("helm.listReleases");
    EXPECT_EQ(h.statusText(), "Helm list failed: helm did not finish within 300ms");

    // A helm that answers must not need to start, answer and exit within 300 ms on a busy
    // machine; a run held by the child's pipes would still outlast these limits.
    base::setProgramLimits({std::chrono::seconds(10), std::chrono::seconds(10), milliseconds(500)});
    fakes.reply("helm", {"list"}, {.out = releasesJSON({"api"}), .leavesChild = true});
    click("helm.listReleases");
    EXPECT_EQ(h.statusText(), "Loaded 1 Helm releases");
    EXPECT_EQ(items("helm.releases"), QStringList{"api  [deployed]"});
    finished.set_value();
    guard.get();
    base::setProgramLimits(saved);

    // The sleeper and the child it left are gone.
    const std::vector<int> pids = fakes.pids("helm");
    ASSERT_EQ(pids.size(), 2u);
    for (int pid : pids) {
        SCOPED_TRACE(pid);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fixtures::processRunning(pid); }, 10000));
    }
}

// The hidden password followed whatever host the field named later: editing
// "https://bob:***@charts.example" to another host sent the old password there.
TEST_F(HelmView, RepositoryPasswordStaysWithItsHost) {
    build();
    auto* url = openRepoForm();
    enter(url, "https://bob:s3cret@charts.example");
    ASSERT_EQ(url->text(), "https://bob:***@charts.example");

    const struct {
        const char* name;
        const char* edited;
        const char* shown;  // the field after the edit is entered
        Args add;           // what helm was run with; empty: nothing ran
    } cases[] = {
        {"user information taken out",
         "https://evil.example",
         "https://evil.example",
         {"repo", "add", "private", "https://evil.example"}},
        {"same user at another host",
         "https://bob:***@evil.example",
         "https://bob@evil.example",
         {}},
    };
    fakes.reply("helm", {"repo", "add"}, {"", "Error: 500\n", 1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.clearCalls("helm");
        enter(url, c.edited);
        EXPECT_EQ(url->text(), c.shown);
        click("helm.repo.add");
        EXPECT_EQ(calls(), c.add.empty() ? Calls{} : Calls{c.add});
        enter(url, "https://bob:s3cret@charts.example");
    }
}

TEST_F(HelmView, ChartSearchAndInstallSelected) {
    build();
    set("helm.namespace", "view-ns");
    set("helm.install.namespace", "form-ns");
    set("helm.search.query", " nginx ");
    // The warning on standard error must not break the JSON.
    fakes.reply("helm", {"search"},
                {R"([{"name":"bitnami/nginx","version":"15.1.0","description":"NGINX"},)"
                 R"({"name":7},{"name":"ingress/ingress-nginx","version":"4.7.1"}])",
                 kGroupReadable, 0});
    h.need<QPlainTextEdit>("helm.output")->setPlainText("kept");
    click("helm.search");
    EXPECT_EQ(h.statusText(), "Found 2 charts");
    EXPECT_EQ(output(), "kept");
    auto* results = h.need<QListWidget>("helm.search.results");
    ASSERT_EQ(results->count(), 2);

    results->setCurrentRow(1);
    click("helm.search.install");
    EXPECT_EQ(h.statusText(), "Enter release name and namespace");
    set("helm.search.release", "edge");
    set("helm.search.namespace", "ingress");
    click("helm.search.install");
    EXPECT_EQ(h.statusText(), "Helm release installed from search");

    // A failed search keeps the hits of the last good one.
    fakes.reply("helm", {"search"}, {"", "Error: no repositories configured\n", 1});
    click("helm.search");
    EXPECT_EQ(h.statusText(), "Helm search failed: Error: no repositories configured");
    EXPECT_EQ(results->count(), 2);
    results->setCurrentRow(0);
    click("helm.search.install");

    fakes.reply("helm", {"search"}, {"No results found\n", "", 0});
    click("helm.search");
    EXPECT_EQ(h.statusText(), "Found 0 charts");
    EXPECT_EQ(results->count(), 1);
    results->setCurrentRow(0);
    click("helm.search.install");
    EXPECT_EQ(h.statusText(), "Select a chart from search results");

    const Args search{"search", "repo", "nginx", "--output", "json"};
    const Args reload = listArgs("view-ns");
    EXPECT_EQ(calls(), (Calls{search,
                              {"install", "edge", "ingress/ingress-nginx", "-n", "ingress"},
                              reload,
                              search,
                              {"install", "edge", "bitnami/nginx", "-n", "ingress"},
                              reload,
                              search}));
    auto audit = uitest::auditRows(h);
    ASSERT_EQ(audit.size(), 5u);
    EXPECT_EQ(audit[0], (AuditRow{"ui.helm.search", "nginx", "ok", ""}));
    EXPECT_EQ(audit[1], (AuditRow{"ui.helm.install", "ingress/edge", "ok", ""}));
    EXPECT_EQ(audit[2].outcome, "error");
}

TEST_F(HelmView, WatchAndToolbarRefreshReload) {
    build();
    auto* watch = h.need<QPushButton>("helm.watch");
    EXPECT_EQ(watch->text(), "⏵ Watch");
    watch->click();
    EXPECT_EQ(watch->text(), "⏹ Stop");
    EXPECT_EQ(h.statusText(), "Watching Helm releases");
    ASSERT_TRUE(h.tick("helm.watch"));
    h.ui().helmRefresh();
    watch->click();
    EXPECT_EQ(watch->text(), "⏵ Watch");
    EXPECT_EQ(h.statusText(), "Watch stopped");
    const Args list = listArgs("default");
    EXPECT_EQ(calls(), (Calls{list, list}));
}

TEST(HelmViewMissing, HelmNotOnPath) {
    fixtures::FakePrograms empty(fixtures::FakePrograms::Path::Only);
    uitest::Harness h;
    ASSERT_TRUE(h.build());
    EXPECT_EQ(h.find<QListWidget>("helm.repos")->count(), 0);
    h.find<QPlainTextEdit>("helm.output")->setPlainText("old");
    h.find<QPushButton>("helm.listReleases")->click();
    // Nothing printed: the cause is the start's own error, which names the program.
    EXPECT_EQ(h.statusText(),
              "Helm list failed: exec: \"helm\": executable file not found in $PATH");
    EXPECT_EQ(h.find<QPlainTextEdit>("helm.output")->toPlainText(), "");

    h.find<QLineEdit>("helm.search.query")->setText("nginx");
    h.find<QPushButton>("helm.search")->click();
    EXPECT_EQ(h.statusText(),
              "Helm search failed: exec: \"helm\": executable file not found in $PATH");
    auto audit = uitest::auditRows(h);
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0], (AuditRow{"ui.helm.search", "nginx", "error",
                                  "exec: \"helm\": executable file not found in $PATH"}));
}

}  // namespace

namespace {

// helm acts on its own configuration's cluster; the entry still names the active cluster.
TEST(HelmViewRealApp, AuditCarriesTheActiveCluster) {
    fixtures::FakePrograms fakes;
    fakes.install("helm", {releasesJSON({"web"}), "", 0});
    uitest::Harness h(uitest::Harness::Options{true});
    h.startKubeServer("test");
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    h.find<QPushButton>("helm.listReleases")->click();
    h.find<QListWidget>("helm.releases")->setCurrentRow(0);
    h.find<QPushButton>("helm.history")->click();
    EXPECT_EQ(fakes.calls("helm").back(), (Args{"history", "web", "-n", "default"}));
    auto lines = h.auditLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("clusterId":"test")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"("action":"ui.helm.history")"), std::string::npos) << lines[0];
}

}  // namespace
