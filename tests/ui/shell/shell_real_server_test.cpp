// The whole shell on a real App whose profile points at the test API server.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "fixtures/connect_proxy.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/lowered_limits.h"
#include "ui/ui_harness.h"

namespace {

TEST(ShellRealServer, HealthAndSearch) {
    uitest::Harness h(uitest::Harness::Options{true});
    h.startKubeServer("test");
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    h.shell().health();
    EXPECT_EQ(h.statusText(), "Cluster test is reachable");

    h.action("🔍 Search")->trigger();
    QLineEdit* query = h.find<QLineEdit>("search.query");
    ASSERT_TRUE(query);
    query->setText("crashy");
    emit query->returnPressed();
    auto* results = h.find<QListWidget>("search.results");
    ASSERT_TRUE(results);
    ASSERT_GE(results->count(), 1);
    int row = -1;
    for (int i = 0; i < results->count(); ++i)
        if (results->item(i)->text() == "[Pod] default/crashy  (matched: name)") row = i;
    ASSERT_GE(row, 0);
    results->setCurrentRow(row);
    h.findByText<QPushButton>("Go to Resource")->click();
    EXPECT_EQ(h.ui().stack->currentIndex(), h.ui().workloadsIdx);
    EXPECT_EQ(h.statusText(), "Navigated to pods/crashy");

    // A profile whose kubeconfig is gone falls back to the in-memory service.
    h.addProfile({"gone", "Gone", "kubernetes", h.home() + "/missing", "", "", ""});
    h.setActiveCluster("gone");
    h.shell().health();
    EXPECT_EQ(h.statusText(),
              "Cluster gone unreachable: unknown cluster: gone: profile \"Gone\": open " +
                  h.home() + "/missing: no such file or directory");
}

// The Workloads filter typed key by key into the shell's field over pods listed from the server:
// each key hides and shows rows without a reload, a reload keeps the filter, and erasing it shows
// every pod again.
TEST(ShellRealServer, WorkloadsFilterTypedOverListedPods) {
    uitest::Harness h(uitest::Harness::Options{true});
    fixtures::KubeApiServer& server = h.startKubeServer("test");
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    h.find<QListWidget>("shell.sidebar")->setCurrentRow(h.ui().workloadsIdx);
    h.ui().workloadsRefresh();
    auto* items = h.find<QListWidget>("workloads.items");
    auto* filter = h.find<QLineEdit>("workloads.filter");
    ASSERT_TRUE(items && filter);
    const auto shown = [items] {
        std::vector<std::string> out;
        for (int i = 0; i < items->count(); ++i)
            if (!items->item(i)->isHidden())
                out.push_back(items->item(i)->text().section(' ', 0, 0).toStdString());
        return out;
    };
    const std::vector<std::string> all = {"crashy", "db-0", "sidecar-demo", "web-1", "web-2"};
    ASSERT_EQ(shown(), all);
    const std::string loaded = h.statusText();
    const size_t asked = server.requests().size();

    filter->setFocus();
    QTest::keyClicks(filter, "WE");
    EXPECT_EQ(shown(), (std::vector<std::string>{"web-1", "web-2"}));
    QTest::keyClicks(filter, "B-2");
    EXPECT_EQ(shown(), (std::vector<std::string>{"web-2"}));
    EXPECT_EQ(h.ui().session.WorkloadsFilter, "WEB-2");
    EXPECT_EQ(server.requests().size(), asked);  // no reload while typing
    EXPECT_EQ(h.statusText(), loaded);

    h.ui().workloadsRefresh();
    EXPECT_EQ(shown(), (std::vector<std::string>{"web-2"}));
    for (int i = 0; i < 2; ++i) QTest::keyClick(filter, Qt::Key_Backspace);
    EXPECT_EQ(shown(), (std::vector<std::string>{"web-1", "web-2"}));
    filter->selectAll();
    QTest::keyClick(filter, Qt::Key_Backspace);
    EXPECT_EQ(shown(), all);
}

// With its pods list cut or past the action's budget the search said "ok" over what the other
// kinds gave, and no pod at all; it now says it could not read the pods.
TEST(ShellRealServer, SearchSaysWhichKindsItCouldNotRead) {
    // The budget, not the silence limit, cuts the pods that never come.
    fixtures::LoweredLimits limits({.silence = std::chrono::seconds(60)});
    uitest::Harness h(uitest::Harness::Options{true});
    fixtures::KubeApiServer& server = h.startKubeServer("test");
    h.app().ActionLimit = std::chrono::seconds(3);
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    fixtures::Fault cut;
    cut.dropMidStream = true;
    fixtures::Fault silent;
    silent.delay = std::chrono::seconds(60);
    const struct {
        const char* name;
        fixtures::Fault fault;
        std::string says;
    } cases[] = {
        {"pods list cut mid-body", cut, "\nCould not read Pod: "},
        {"pods list past the budget", silent,
         "\nCould not read Pod: Get \"" + server.url() + "/api/v1/pods\": no answer from " +
             server.url() + " within 3s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        fixtures::Fault f = c.fault;
        f.times = -1;
        server.injectFault("/api/v1/pods", f);
        h.action("🔍 Search")->trigger();
        QLineEdit* query = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* q = w->findChild<QLineEdit*>("search.query");
                q && w->isVisible() && q->text().isEmpty())
                query = q;
        ASSERT_TRUE(query);
        QWidget* dialog = query->window();
        query->setText("web");
        QTest::keyClick(query, Qt::Key_Return);
        auto* message = dialog->findChild<QLabel*>("search.message");
        auto* results = dialog->findChild<QListWidget*>("search.results");
        ASSERT_TRUE(message && results);
        const std::string text = message->text().toStdString();
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        std::vector<std::string> rows;
        for (int i = 0; i < results->count(); ++i)
            rows.push_back(results->item(i)->text().toStdString());
        for (const auto& row : rows) EXPECT_EQ(row.rfind("[Pod]", 0), std::string::npos) << row;
        EXPECT_EQ(text.rfind("Found " + std::to_string(rows.size()) + " results\n", 0), 0u) << text;
        dialog->close();
    }
    server.clearFaults();
}

// One pod click sent two discoveries and read the pod twice: the calls of one click now share
// one discovery, and the next click asks the server again.
TEST(ShellRealServer, APodClickDiscoversOnce) {
    uitest::Harness h(uitest::Harness::Options{true});
    fixtures::KubeServerOptions opts;
    opts.aggregatedDiscovery = true;
    fixtures::KubeApiServer& server = h.startKubeServer("test", opts);
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    h.find<QListWidget>("shell.sidebar")->setCurrentRow(h.ui().workloadsIdx);
    h.ui().workloadsRefresh();
    auto* items = h.find<QListWidget>("workloads.items");
    ASSERT_TRUE(items);
    ASSERT_GE(items->count(), 2);
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        uitest::processEvents();  // the event loop ends the action before
        server.clearRequests();
        h.clickRow(items, row);
        std::vector<std::string> asked;
        for (const auto& r : server.requests()) asked.push_back(r.target);
        EXPECT_LE(asked.size(), 5u) << ::testing::PrintToString(asked);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "/api"), 1)
            << "one discovery per click: " << ::testing::PrintToString(asked);
        const std::string pod = "/api/v1/namespaces/default/pods/" +
                                items->item(row)->text().section(' ', 0, 0).toStdString();
        EXPECT_EQ(std::count(asked.begin(), asked.end(), pod), 1) << "the pod is read once";
    }
}

// The proxy user name of the kubeconfig went to the proxy still escaped ("b%40b"), and a proxy
// that knows only "b@b" refused every list of the shell.
TEST(ShellRealServer, PodsListedThroughAProxyWithAnEscapedLogin) {
    const struct {
        const char* name;
        const char* scheme;
        bool socks;
        std::string seen;  // what the proxy records of the login
    } routes[] = {
        {"socks5", "socks5", true, "b@b:p@ss "},
        {"http CONNECT", "http", false,
         "\r\nProxy-Authorization: Basic " + base::base64Encode("b@b:p@ss") + "\r\n"},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.name);
        fixtures::ConnectProxy proxy(false, nullptr, r.socks,
                                     fixtures::ConnectProxy::Login{"b@b", "p@ss"});
        uitest::Harness h(uitest::Harness::Options{true});
        fixtures::KubeApiServer& server = h.startKubeServer("test");
        const std::string url =
            std::string(r.scheme) + "://b%40b:p%40ss@127.0.0.1:" + std::to_string(proxy.port());
        h.addProfile({"proxied", "Proxied", "kubernetes",
                      server.writeKubeconfig(h.home() + "/kubeconfig-proxied", url), "", "", ""});
        ASSERT_TRUE(h.build());
        h.setActiveCluster("proxied");
        h.pressKeys("Ctrl+2");
        ASSERT_EQ(h.ui().stack->currentIndex(), h.ui().workloadsIdx);
        h.pressKeys("Ctrl+R");
        EXPECT_EQ(h.statusText(), "Loaded 5 pods");
        const auto heads = proxy.heads();
        ASSERT_FALSE(heads.empty()) << "the list did not go through the proxy";
        for (const auto& head : heads) EXPECT_NE(head.find(r.seen), std::string::npos) << head;
    }
}

// A pods list the link cut halfway must reach the user as an error, never as an empty or
// short list: here a long list, asked for gzipped as every list is.
TEST(ShellRealServer, AWorkloadsListCutMidwayIsAnError) {
    uitest::Harness h(uitest::Harness::Options{true});
    fixtures::KubeApiServer& server = h.startKubeServer("test");
    const std::string note(400, 'n');
    for (int i = 0; i < 600; ++i)
        server.addObject({{"apiVersion", "v1"},
                          {"kind", "Pod"},
                          {"metadata",
                           {{"name", "bulk-" + std::to_string(i)},
                            {"namespace", "default"},
                            {"annotations", {{"note", note}}}}},
                          {"status", {{"phase", "Running"}}}});
    ASSERT_TRUE(h.build());
    h.setActiveCluster("test");
    h.pressKeys("Ctrl+2");
    ASSERT_EQ(h.ui().stack->currentIndex(), h.ui().workloadsIdx);
    auto* items = h.find<QListWidget>("workloads.items");
    h.pressKeys("Ctrl+R");
    ASSERT_EQ(h.statusText(), "Loaded 605 pods");
    ASSERT_EQ(items->count(), 605);
    bool askedForGzip = false;
    for (const auto& r : server.requests())
        if (r.target.rfind("/api/v1/namespaces/default/pods?", 0) == 0 ||
            r.target == "/api/v1/namespaces/default/pods")
            askedForGzip = r.headers.count("accept-encoding") &&
                           r.headers.at("accept-encoding").find("gzip") != std::string::npos;
    EXPECT_TRUE(askedForGzip);

    server.injectFault("/api/v1/namespaces/default/pods", {.dropMidStream = true, .times = -1});
    h.pressKeys("Ctrl+R");
    const std::string status = h.statusText();
    EXPECT_EQ(status.rfind("Workload load failed: ", 0), 0u) << status;
    EXPECT_NE(status.find("unexpected EOF"), std::string::npos) << status;
    EXPECT_EQ(items->count(), 0) << "a cut list is shown as no list, not as a shorter one";
}

}  // namespace
