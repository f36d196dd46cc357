// Pod Tools in the whole shell on a real App against the test API server: containers, logs, a
// followed log, exec with a failing command, events, and a quit while the log is followed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <string>
#include <thread>

#include "base/fileutil.h"
#include "ui/common/helpers.h"
#include "ui/operations/podtools/pod_tools_fixture.h"
#include "ui/state/ui_state.h"
#include "ui/ui_harness.h"

namespace {

using namespace std::chrono_literals;

using podtest::runEventsUntil;

// The shell on a real App against the test API server, showing Pod Tools on default/web-1.
class PodToolsOnServer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(h.build());
        h.setActiveCluster("test");
        ui::showOperationsSubView(h.ui(), 2);
        h.ui().podNamespaceField->setText("default");
        h.ui().podNameField->setText("web-1");
    }

    uitest::Harness h{uitest::Harness::Options{true}};
    fixtures::KubeApiServer& server = h.startKubeServer("test");
};

TEST_F(PodToolsOnServer, ContainersLogsFollowExecEventsAndQuit) {
    ui::uiState& ui = h.ui();
    auto click = [&](const char* name) {
        auto* b = h.find<QPushButton>(name);
        ASSERT_TRUE(b && b->isEnabled()) << name;
        b->click();
    };
    auto output = [&] { return ui.opsOutput->toPlainText().toStdString(); };

    click("podtools.loadContainers");
    EXPECT_EQ(h.find<QLineEdit>("podtools.container")->text().toStdString(), "web");
    EXPECT_EQ(output(), "web");
    EXPECT_EQ(h.statusText(), "Loaded 1 containers");

    server.setPodLog("default", "web-1", "web", "one\ntwo\nthree\n");
    h.find<QLineEdit>("podtools.tailLines")->setText("2");
    click("podtools.fetchLogs");
    EXPECT_EQ(output(), "two\nthree\n");

    click("podtools.streamLogs");
    ASSERT_TRUE(server.waitForLogFollowers("default", "web-1", 1, 5s));
    ASSERT_NE(ui.streamTimer, nullptr);
    EXPECT_EQ(ui.streamTimer->interval(), 250);
    server.appendPodLog("default", "web-1", "web", "four\n");
    // The real timer moves the line; the limit is generous for a loaded machine.
    EXPECT_TRUE(runEventsUntil([&] { return output().find("four") != std::string::npos; }, 5s))
        << output();
    EXPECT_EQ(output().rfind("--- streaming logs default/web-1 container=web ---\n", 0), 0u);
    click("podtools.stopStream");
    EXPECT_EQ(h.statusText(), "Log stream stopped");
    server.appendPodLog("default", "web-1", "web", "five\n");
    runEventsUntil([] { return false; }, 600ms);
    EXPECT_EQ(output().find("five"), std::string::npos) << "a stopped stream shows nothing more";
    EXPECT_EQ(h.statusText(), "Log stream stopped");

    server.setExecHandler([](const std::vector<std::string>& cmd, const std::string&) {
        return fixtures::ExecResult{"", "no such file: " + cmd.back() + "\n", 2};
    });
    h.find<QLineEdit>("podtools.command")->setText("cat /missing");
    click("podtools.run");
    EXPECT_EQ(h.find<QPlainTextEdit>("podtools.transcript")->toPlainText().toStdString(),
              "$ [default/web-1 container=web] cat /missing\n"
              "ERROR: command terminated with exit code 2: no such file: /missing\n"
              "\nno such file: /missing\n");
    EXPECT_EQ(h.statusText(),
              "Pod exec failed: command terminated with exit code 2: no such file: /missing");
    // What a failing command printed before it failed once vanished from the transcript.
    server.setExecHandler([](const std::vector<std::string>&, const std::string&) {
        return fixtures::ExecResult{"step 1 done\n", "", 1};
    });
    h.find<QLineEdit>("podtools.command")->setText("./migrate");
    click("podtools.run");
    EXPECT_EQ(h.find<QPlainTextEdit>("podtools.transcript")->toPlainText().toStdString(),
              "$ [default/web-1 container=web] cat /missing\n"
              "ERROR: command terminated with exit code 2: no such file: /missing\n"
              "\nno such file: /missing\n\n"
              "$ [default/web-1 container=web] ./migrate\n"
              "ERROR: command terminated with exit code 1\nstep 1 done\n");

    click("podtools.fetchEvents");
    EXPECT_EQ(output(), "Normal Started: Started container web");
    auto lines = h.auditLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("\"ui.kube.pod-events\""), std::string::npos) << lines.back();

    // Quit while a log is followed: the worker is cancelled and joined by the quit handler.
    click("podtools.streamLogs");
    ASSERT_TRUE(server.waitForLogFollowers("default", "web-1", 1, 5s));
    h.shell().quit();
    EXPECT_TRUE(h.ui().session.PodOpsPod == "web-1");
}

// A failed exec wrote up to 4 KiB of the command's output into audit.log, which is kept,
// exported and bundled, and the whole multi-line text into the status bar.
TEST_F(PodToolsOnServer, FailedExecOutputStaysInTheTranscript) {
    h.find<QLineEdit>("podtools.container")->setText("web");
    const std::string marker = "token=MARKER-5f1c9e";
    server.setExecHandler([&](const std::vector<std::string>&, const std::string&) {
        return fixtures::ExecResult{marker + "\nrows: 12\n",
                                    "warning: MARKER-in-an-earlier-line\nerror: migration failed\n",
                                    3};
    });
    h.find<QLineEdit>("podtools.command")->setText("./migrate --all");
    h.find<QPushButton>("podtools.run")->click();

    const std::string transcript =
        h.find<QPlainTextEdit>("podtools.transcript")->toPlainText().toStdString();
    EXPECT_EQ(transcript,
              "$ [default/web-1 container=web] ./migrate --all\n"
              "ERROR: command terminated with exit code 3: error: migration failed\n" +
                  marker +
                  "\nrows: 12\n\nwarning: MARKER-in-an-earlier-line\n"
                  "error: migration failed\n");
    EXPECT_EQ(h.statusText(),
              "Pod exec failed: command terminated with exit code 3: error: migration failed");
    const auto log = base::readFile(h.configDir() + "/audit.log");
    ASSERT_TRUE(log.ok()) << log.error().text();
    EXPECT_EQ(log->find("MARKER"), std::string::npos) << *log;
    auto entries = h.app().ListAudit(base::Context::background(), 10);
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].Action, "ui.kube.pod-exec");
    EXPECT_EQ((*entries)[0].Outcome, "error");
    EXPECT_EQ((*entries)[0].Message,
              "command terminated with exit code 3: error: migration failed");

    // Output past the bound is a clear error, not a window holding all of it; what came up to
    // the bound is shown, and that it was cut (the 16 MiB were dropped with the error).
    server.setExecHandler([](const std::vector<std::string>&, const std::string&) {
        return fixtures::ExecResult{std::string(20u << 20, 'z'), "", 0};
    });
    h.find<QPushButton>("podtools.run")->click();
    EXPECT_EQ(h.statusText(), "Pod exec failed: exec in default/web-1: output from " +
                                  server.url() + " passed 16 MiB");
    const std::string shown =
        h.find<QPlainTextEdit>("podtools.transcript")->toPlainText().toStdString();
    const std::string kept = std::string(16u << 20, 'z') + "\n[output cut after 16 MiB]";
    ASSERT_GE(shown.size(), kept.size());
    EXPECT_EQ(shown.compare(shown.size() - kept.size(), kept.size(), kept), 0);
    EXPECT_NE(shown[shown.size() - kept.size() - 1], 'z');
}

}  // namespace
