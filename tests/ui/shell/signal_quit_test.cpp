// A signal to a running desktop quits it as closing its window does.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <QTest>

#include "base/fileutil.h"
#include "base/process.h"
#include "core/app.h"
#include "fixtures/fake_programs.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/process_checks.h"
#include "fixtures/tempdir.h"
#include "ui/state/session.h"

namespace {

using namespace std::chrono_literals;

// ScopedEnv sets (or, with no value, removes) an environment variable until it goes.
class ScopedEnv final {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// SIGTERM (logout, kill) and SIGHUP (a closed terminal) ended the program without its quit: the
// port-forward kubectl stayed behind with parent 1, still listening, and session.json was not
// written.
TEST(QuitOnSignal, WritesTheSessionAndEndsThePortForward) {
    const struct {
        const char* name;
        int sig;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir tmp;
        const std::string home = tmp.file("home");
        ScopedEnv homeEnv("HOME", home);
        ScopedEnv xdgEnv("XDG_CONFIG_HOME", std::nullopt);
        fixtures::FakePrograms fakes;
        auto server = fixtures::KubeApiServer::start();
        ASSERT_NE(server, nullptr);
        std::filesystem::create_directories(home);
        const std::string kubeconfig = server->writeKubeconfig(home + "/kubeconfig");
        {
            // Released before the shell starts: one program on a configuration at a time.
            auto app = core::NewApp(core::DefaultConfig());
            ASSERT_TRUE(app.ok()) << app.error().text();
            auto st = (*app)->UpsertCluster(base::Context::background(),
                                            {"test", "Test", "kubernetes", kubeconfig, "", "", ""});
            ASSERT_TRUE(st.ok()) << st.error().text();
        }
        const std::string session = ui::sessionPath();
        std::filesystem::create_directories(std::filesystem::path(session).parent_path());
        // The Operations view (row 4) on Pod Tools (2), with the pod to forward to.
        std::ofstream(session) << R"({"activeViewIndex": 4, "operationsSubView": 2,
            "podOpsNamespace": "default", "podOpsPod": "web-1"})";
        fakes.reply("kubectl", {"--kubeconfig=" + kubeconfig, "port-forward"},
                    {.out = "Forwarding from 127.0.0.1:8080 -> 80\n", .keepsRunning = true});
        fakes.install("kubectl", {"", "error: unknown command\n", 1});

        // A signal ignored here (a test run under nohup) would stay ignored in the child.
        auto oldHup = std::signal(SIGHUP, SIG_DFL);
        auto probe =
            base::startBackground(TAVELUND_BINARY_DIR "/tests/ui/signal_quit_probe", {"test"});
        std::signal(SIGHUP, oldHup);
        ASSERT_TRUE(probe.ok()) << probe.error().text();
        // Generous limits: they only end a test that went wrong, on a loaded machine.
        if (!(*probe)->waitForLine("forwarding", 120s)) {
            (void)(*probe)->kill();
            FAIL() << "no forward started: " << (*probe)->output();
        }
        // The fake records its pid before it prints the line the forward waited for.
        const auto pids = fakes.pids("kubectl");
        ASSERT_EQ(pids.size(), 1u);
        ASSERT_TRUE(fixtures::processRunning(pids[0]));

        ASSERT_EQ(::kill((*probe)->pid(), c.sig), 0);
        auto ended = (*probe)->waitExit(120s);
        if (!ended) (void)(*probe)->kill();
        ASSERT_TRUE(ended) << "still running after the signal";
        EXPECT_EQ(*ended, "exit status 0") << (*probe)->output();
        // The kill is sent, not waited for: the kubectl may take a moment to end.
        const bool ends =
            QTest::qWaitFor([&] { return !fixtures::processRunning(pids[0]); }, 60000);
        EXPECT_TRUE(ends) << "the port-forward kubectl outlived the program";
        if (!ends) ::kill(pids[0], SIGKILL);  // not left behind by a failed run

        auto text = base::readFile(session);
        ASSERT_TRUE(text.ok()) << text.error().text();
        auto saved = ui::decodeSession(*text);
        ASSERT_TRUE(saved.ok()) << saved.error().text();
        EXPECT_FALSE(saved->WindowGeometry.empty()) << "the quit did not store the window";
        EXPECT_EQ(saved->PodOpsPod, "web-1");
        EXPECT_EQ(saved->ActiveViewIndex, 4);
    }
}

}  // namespace
