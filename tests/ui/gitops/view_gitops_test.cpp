// The GitOps view: applications from App (recording fake and the test API server), get, sync
// and refresh through a fake argocd first on PATH, guards, audit entries, argocd missing.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <QTest>

#include <chrono>
#include <functional>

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

class GitOpsView : public ::testing::Test {
  public:
    void build() {
        h.kube->onListArgoCDApplications = [this](const base::Context&, const std::string&,
                                                  const std::string& ns) {
            listedNamespaces.push_back(ns);
            return base::Result<std::vector<kube::ArgoApp>>(apps);
        };
        ASSERT_TRUE(h.build());
        h.setActiveCluster("c1");
        fakes.install("argocd", {"argocd says ok\n", "", 0});
    }
    void click(const char* name) { h.need<QPushButton>(name)->click(); }
    QListWidget* list() { return h.need<QListWidget>("gitops.applications"); }
    std::string output() {
        return h.need<QPlainTextEdit>("gitops.output")->toPlainText().toStdString();
    }
    void load(const char* ns = "argocd") {
        h.need<QLineEdit>("gitops.namespace")->setText(ns);
        click("gitops.listApplications");
    }

    fixtures::FakePrograms fakes;
    uitest::Harness h;
    std::vector<kube::ArgoApp> apps{
        {"web", "argocd", "https://git.example/web", "deploy", "main", "Synced", "Healthy", 3},
        {"api", "argocd", "https://git.example/api", "k8s", "HEAD", "OutOfSync", "Degraded", 5}};
    std::vector<std::string> listedNamespaces;
};

TEST_F(GitOpsView, LoadSortsRowsAndShowsDetails) {
    h.writeSession(R"({"gitopsNamespace": "apps"})");
    build();
    EXPECT_EQ(h.ui().gitopsNsField->text(), "apps");
    EXPECT_TRUE(listedNamespaces.empty()) << "building loads nothing";
    load("  ");
    EXPECT_EQ(listedNamespaces, std::vector<std::string>{"argocd"});
    EXPECT_EQ(h.need<QLineEdit>("gitops.namespace")->text(), "argocd");
    ASSERT_EQ(list()->count(), 2);
    EXPECT_EQ(list()->item(0)->text().toStdString(),
              "api" + std::string(27, ' ') + " | sync: OutOfSync  | health: Degraded");
    EXPECT_EQ(h.statusText(), "Loaded 2 Argo CD applications");

    list()->setCurrentRow(1);
    EXPECT_EQ(h.need<QLabel>("gitops.title")->text(), "web");
    EXPECT_EQ(h.need<QPlainTextEdit>("gitops.details")->toPlainText(),
              "Name: web\nNamespace: argocd\nRepo URL: https://git.example/web\nPath: "
              "deploy\nTarget Revision: main\nSync Status: Synced\nHealth Status: "
              "Healthy\nResources: 3");
    click("gitops.copyName");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "web");
    EXPECT_EQ(h.statusText(), "Name copied to clipboard");
    EXPECT_TRUE(h.auditLines().empty()) << "the load is not recorded";
}

TEST_F(GitOpsView, ActionsRunTheirCommandLines) {
    build();
    load();
    list()->resize(300, 200);
    list()->setCurrentRow(1);  // web

    h.confirmAnswers = {false, true};
    click("gitops.sync");
    EXPECT_EQ(h.statusText(), "Sync cancelled");
    click("gitops.sync");
    EXPECT_EQ(output(), "argocd says ok\n");
    EXPECT_EQ(list()->currentRow(), -1) << "a sync reloads the list";
    // The reload's "Loaded 2 Argo CD applications" must not replace the action's own text.
    EXPECT_EQ(h.statusText(), "Argo CD application synced");

    list()->setCurrentRow(0);  // api
    // The action names the Application's namespace, not what the field holds now.
    h.need<QLineEdit>("gitops.namespace")->setText("");
    click("gitops.refresh");
    EXPECT_EQ(h.statusText(), "Argo CD application refreshed");

    h.need<QLineEdit>("gitops.namespace")->setText("argocd");
    emit list()->itemDoubleClicked(list()->item(1));
    EXPECT_EQ(h.statusText(), "Argo CD app details fetched");

    // The menu acts on the row under the pointer; a declined sync there shows nothing.
    const QPoint onWeb = list()->visualItemRect(list()->item(1)).center();
    h.menuChoices = {"Sync", "Refresh", "Copy Name"};
    h.confirmAnswers = {false};
    h.ui().setStatus("");
    emit list()->customContextMenuRequested(onWeb);
    EXPECT_EQ(h.statusText(), "");
    emit list()->customContextMenuRequested(onWeb);
    emit list()->customContextMenuRequested(onWeb);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "web");
    EXPECT_EQ(h.menusShown[0], (std::vector<std::string>{"Sync", "Refresh", "Copy Name"}));

    EXPECT_EQ(fakes.calls("argocd"), (Calls{{"app", "sync", "argocd/web"},
                                            {"app", "get", "argocd/api", "--refresh"},
                                            {"app", "get", "argocd/web"},
                                            {"app", "get", "argocd/web", "--refresh"}}));
    EXPECT_EQ(h.questions,
              (std::vector<std::string>{"Sync Argo CD application web in namespace argocd?",
                                        "Sync Argo CD application web in namespace argocd?",
                                        "Sync Argo CD application web?"}));
    EXPECT_EQ(uitest::auditRows(h),
              (std::vector<AuditRow>{{"ui.gitops.sync", "argocd/web", "ok", ""},
                                     {"ui.gitops.refresh", "argocd/api", "ok", ""},
                                     {"ui.gitops.get", "argocd/web", "ok", ""},
                                     {"ui.gitops.refresh", "argocd/web", "ok", ""}}));
}

// argocd 2.9 knows no --app-namespace for app get, so every Get and Refresh failed there: the
// Application is named NS/NAME, or by its bare name when its record has no namespace.
TEST_F(GitOpsView, ActionsNameTheApplicationAsArgocdReadsIt) {
    apps = {{"shop", "team-a", "", "", "", "Synced", "Healthy", 1},
            {"tools", "", "", "", "", "Synced", "Healthy", 1}};
    build();
    load("team-a");
    const struct {
        const char* name;
        int row;
        const char* button;
        Args want;
        std::string target;
    } cases[] = {
        {"sync in the Application's namespace",
         0,
         "gitops.sync",
         {"app", "sync", "team-a/shop"},
         "team-a/shop"},
        {"refresh in the Application's namespace",
         0,
         "gitops.refresh",
         {"app", "get", "team-a/shop", "--refresh"},
         "team-a/shop"},
        {"no namespace in the record: the bare name",
         1,
         "gitops.refresh",
         {"app", "get", "tools", "--refresh"},
         "team-a/tools"},
        {"sync by the bare name", 1, "gitops.sync", {"app", "sync", "tools"}, "team-a/tools"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.clearCalls("argocd");
        list()->setCurrentRow(c.row);
        h.confirmAnswers = {true};
        click(c.button);
        EXPECT_EQ(fakes.calls("argocd"), Calls{c.want});
        EXPECT_EQ(uitest::auditRows(h).back(),
                  (AuditRow{"ui.gitops." + std::string(c.button + 7), c.target, "ok", ""}));
    }
    EXPECT_EQ(h.questions.front(), "Sync Argo CD application shop in namespace team-a?");
}

TEST_F(GitOpsView, OptionLikeNamesRunNothing) {
    apps = {{"--server=evil.example", "argocd", "", "", "", "Synced", "Healthy", 1}};
    build();
    load();
    list()->setCurrentRow(0);
    list()->resize(300, 200);
    const QPoint onRow = list()->visualItemRect(list()->item(0)).center();
    h.confirmAnswers = {true, true};
    h.menuChoices = {"Sync", "Refresh"};
    const std::function<void()> starts[] = {
        [&] { click("gitops.sync"); },
        [&] { click("gitops.refresh"); },
        [&] { emit list()->itemDoubleClicked(list()->item(0)); },
        [&] { emit list()->customContextMenuRequested(onRow); },
        [&] { emit list()->customContextMenuRequested(onRow); },
    };
    for (const auto& start : starts) {
        h.ui().setStatus("");
        start();
        EXPECT_EQ(h.statusText(), "Application must not start with \"-\"");
    }
    EXPECT_EQ(fakes.calls("argocd"), Calls{});
    EXPECT_TRUE(h.auditLines().empty());
    EXPECT_TRUE(h.questions.empty()) << "the guard comes before the question";
}

TEST_F(GitOpsView, GuardsFailuresAndWatch) {
    build();
    click("gitops.sync");
    EXPECT_EQ(h.statusText(), "Select an Argo CD application");
    click("gitops.refresh");
    EXPECT_EQ(h.statusText(), "Select an Argo CD application");
    EXPECT_EQ(fakes.calls("argocd"), Calls{});

    load();
    list()->setCurrentRow(0);
    fakes.reply("argocd", {"app", "get"}, {"", "FATA[0000] rpc error: code = NotFound\n", 20});
    click("gitops.refresh");
    EXPECT_EQ(h.statusText(), "Argo CD refresh failed: FATA[0000] rpc error: code = NotFound");
    EXPECT_EQ(list()->currentRow(), 0) << "a failure does not reload";
    EXPECT_EQ(uitest::auditRows(h).back(),
              (AuditRow{"ui.gitops.refresh", "argocd/api", "error", "exit status 20"}));

    h.kube->failWith("ListArgoCDApplications", base::Error("the server could not find it"));
    auto* watch = h.need<QPushButton>("gitops.watch");
    watch->click();
    EXPECT_EQ(h.statusText(), "Watching Argo CD applications");
    ASSERT_TRUE(h.tick("gitops.watch"));
    EXPECT_EQ(h.statusText(), "Argo CD list failed: the server could not find it");
    EXPECT_EQ(output(), "the server could not find it");
    EXPECT_EQ(list()->count(), 0);
    watch->click();
    EXPECT_EQ(watch->text(), "⏵ Watch");
    EXPECT_EQ(h.statusText(), "Watch stopped");
}

// argocd app sync waits for the sync: a hung one held the window with no way out.
TEST_F(GitOpsView, AHungSyncEndsAtItsLimitWithWhatItStarted) {
    const base::ProgramLimits saved = base::programLimits();
    using std::chrono::milliseconds;
    build();
    load();
    // Lowered for the sync alone, to a second: a busy machine starts the program and reads its
    // first line well within it.
    base::setProgramLimits({milliseconds(1000), milliseconds(1000), milliseconds(50)});
    list()->setCurrentRow(1);  // web
    fakes.reply("argocd", {"app", "sync"}, {.out = "syncing\n", .hang = true});
    h.confirmAnswers = {true};
    click("gitops.sync");
    base::setProgramLimits(saved);
    EXPECT_EQ(h.statusText(), "Argo CD sync failed: argocd did not finish within 1s");
    EXPECT_EQ(output(), "syncing\n");
    EXPECT_EQ(uitest::auditRows(h).back(), (AuditRow{"ui.gitops.sync", "argocd/web", "error",
                                                     "argocd did not finish within 1s"}));
    // The program ignored SIGTERM, and so did the child it started; both are gone.
    const std::vector<int> pids = fakes.pids("argocd");
    ASSERT_EQ(pids.size(), 2u);
    for (int pid : pids) {
        SCOPED_TRACE(pid);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fixtures::processRunning(pid); }, 10000));
    }
}

TEST(GitOpsViewAlone, NoActiveClusterAndArgocdMissing) {
    fixtures::FakePrograms empty(fixtures::FakePrograms::Path::Only);
    uitest::Harness h;
    h.kube->onListArgoCDApplications = [](const base::Context&, const std::string&,
                                          const std::string&) {
        return base::Result<std::vector<kube::ArgoApp>>(
            std::vector<kube::ArgoApp>{{.Name = "web"}});
    };
    ASSERT_TRUE(h.build());
    h.ui().gitopsRefresh();
    EXPECT_EQ(h.statusText(), "Argo CD list failed: no active cluster selected");
    EXPECT_EQ(h.find<QPlainTextEdit>("gitops.output")->toPlainText(), "no active cluster selected");

    h.setActiveCluster("c1");
    h.ui().gitopsRefresh();
    auto* list = h.find<QListWidget>("gitops.applications");
    list->setCurrentRow(0);
    h.confirmAnswers = {true};
    h.find<QPushButton>("gitops.sync")->click();
    EXPECT_EQ(h.statusText(),
              "Argo CD sync failed: exec: \"argocd\": executable file not found in $PATH");
    EXPECT_EQ(h.find<QPlainTextEdit>("gitops.output")->toPlainText(), "");
    EXPECT_EQ(uitest::auditRows(h),
              (std::vector<AuditRow>{{"ui.gitops.sync", "argocd/web", "error",
                                      "exec: \"argocd\": executable file not found in $PATH"}}));
}

TEST(GitOpsRealServer, ListsApplicationsOfTheCluster) {
    uitest::Harness h(uitest::Harness::Options{true});
    auto& server = h.startKubeServer("test");
    boost::json::array versions{{{"name", "v1alpha1"}, {"served", true}, {"storage", true}}};
    server.addObject({{"apiVersion", "apiextensions.k8s.io/v1"},
                      {"kind", "CustomResourceDefinition"},
                      {"metadata", {{"name", "applications.argoproj.io"}}},
                      {"spec",
                       {{"group", "argoproj.io"},
                        {"scope", "Namespaced"},
                        {"names", {{"plural", "applications"}, {"kind", "Application"}}},
                        {"versions", versions}}}});
    for (const char* name : {"shop", "billing"})
        server.addObject(boost::json::parse(std::string(R"({"apiVersion":"argoproj.io/v1alpha1",
            "kind":"Application","metadata":{"name":")") +
                                            name + R"(","namespace":"argocd"},
            "spec":{"source":{"repoURL":"https://git.example/x","path":"deploy"}},
            "status":{"sync":{"status":"Synced"},"health":{"status":"Healthy"}}})")
                             .as_object());
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    h.find<QPushButton>("gitops.listApplications")->click();
    EXPECT_EQ(h.statusText(), "Loaded 2 Argo CD applications");
    auto* list = h.find<QListWidget>("gitops.applications");
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->item(0)->text().startsWith("billing "));
    list->setCurrentRow(1);
    EXPECT_EQ(h.find<QLabel>("gitops.title")->text(), "shop");
}

}  // namespace
