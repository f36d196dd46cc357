// Pod Tools on a real App against the test API server: containers, logs, a followed log, exec
// with a failing command, and events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/app.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kube/clientgo_service.h"
#include "ui/pod_tools_fixture.h"
#include "ui/ui_state.h"

namespace {

using namespace std::chrono_literals;

// runEventsUntil runs the event loop (so the real drain timer fires) until done() or the limit.
template <typename F>
bool runEventsUntil(F done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of zero. The short sleep keeps the loop from spinning.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Joins the page driver to a live server. SetUp must give the App its Kube service and active
// cluster before build. Members are destroyed before the PodToolsPage base, so without the quit in
// TearDown the server would be gone while the page still existed.
struct PodToolsOnServer : ::testing::Test, podtest::PodToolsPage {
    void SetUp() override {
        server = fixtures::KubeApiServer::start();
        ASSERT_NE(server, nullptr);
        std::string kubeconfig = server->writeKubeconfig(dir.file("kubeconfig"));
        // The profile list is made on request, so the lambda copies the kubeconfig path, a local
        // of SetUp. Its ID "c1" has to match the active cluster set below.
        app->Kube = kube::NewClientGoService(
            [kubeconfig](const base::Context&) -> base::Result<std::vector<kube::ClusterProfile>> {
                return std::vector<kube::ClusterProfile>{{"c1", "Test", kubeconfig}};
            });
        app->SetActiveCluster("c1");
        build(app);
        ui->podNamespaceField->setText("default");
    }
    // The stream worker talks to the server, so it is joined before the server stops.
    void TearDown() override { quit(); }

    fixtures::TempDir dir;
    std::unique_ptr<fixtures::KubeApiServer> server;
    std::shared_ptr<core::App> app = std::make_shared<core::App>(core::Config{"/nonexistent"});
};

// The steps build on each other: loading fills in the container that the later log and exec steps
// name, and the fetched log is the one then followed.
TEST_F(PodToolsOnServer, ContainersLogsFollowExecAndEvents) {
    click("podtools.loadContainers");
    EXPECT_EQ(find<QLineEdit>("podtools.container")->text().toStdString(), "web");
    EXPECT_EQ(text(), "web");
    EXPECT_EQ(statusText(), "Loaded 1 containers");

    server->setPodLog("default", "web-1", "web", "one\ntwo\nthree\n");
    type("podtools.tailLines", "2");
    click("podtools.fetchLogs");
    EXPECT_EQ(text(), "two\nthree\n");

    click("podtools.streamLogs");
    // Waits for the follower to connect, so that "four" arrives through the open stream and not as
    // part of the log's first read.
    ASSERT_TRUE(server->waitForLogFollowers("default", "web-1", 1, 5s));
    ASSERT_NE(ui->streamTimer, nullptr);
    EXPECT_EQ(ui->streamTimer->interval(), 250);
    server->appendPodLog("default", "web-1", "web", "four\n");
    // The real timer moves the line; the limit is generous for a loaded machine.
    EXPECT_TRUE(runEventsUntil([&] { return text().find("four") != std::string::npos; }, 5s))
        << text();
    // rfind from position 0 that gives 0 means "starts with": the stream's heading has replaced
    // the text fetched before.
    EXPECT_EQ(text().rfind("--- streaming logs default/web-1 container=web ---\n", 0), 0u);
    click("podtools.stopStream");
    EXPECT_EQ(statusText(), "Log stream stopped");
    server->appendPodLog("default", "web-1", "web", "five\n");
    // The condition never holds, so this is a fixed wait of 600 ms, time for two ticks of the 250
    // ms drain timer to show "five" if the stream were still alive.
    runEventsUntil([] { return false; }, 600ms);
    EXPECT_EQ(text().find("five"), std::string::npos) << "a stopped stream shows nothing more";
    EXPECT_EQ(statusText(), "Log stream stopped");

    server->setExecHandler([](const std::vector<std::string>& cmd, const std::string&) {
        return fixtures::ExecResult{"", "no such file: " + cmd.back() + "\n", 2};
    });
    type("podtools.command", "cat /missing");
    click("podtools.run");
    // The transcript reports the exit code 2 and not the handler's "no such file" text.
    EXPECT_EQ(find<QPlainTextEdit>("podtools.transcript")->toPlainText().toStdString(),
              "$ [default/web-1 container=web] cat /missing\n"
              "ERROR: command terminated with exit code 2");
    EXPECT_EQ(statusText(), "Pod exec failed: command terminated with exit code 2");

    click("podtools.fetchEvents");
    EXPECT_EQ(text(), "Normal Started: Started container web");
    EXPECT_EQ(audit.back(), "ui.kube.pod-events default/web-1 ok");
}

}  // namespace
