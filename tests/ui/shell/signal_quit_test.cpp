// A signal to a running desktop quits it as closing its window does.
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>

#include "base/fileutil.h"
#include "base/process.h"
#include "core/app.h"
#include "fixtures/entry_process.h"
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

// MuteDisplay is an X display that takes connections and never answers: a program connecting to
// it waits inside its Qt application's construction until the display goes.
class MuteDisplay final {
  public:
    MuteDisplay() {
        for (int n = 4000; n < 5000 && m_listen < 0; ++n) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // The abstract name libxcb tries first for display :n.
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            std::memcpy(addr.sun_path + 1, name.data(), name.size());
            const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd, 4) == 0) {
                m_listen = fd;
                m_display = ":" + std::to_string(n);
            } else {
                ::close(fd);
            }
        }
    }
    ~MuteDisplay() { close(); }
    MuteDisplay(const MuteDisplay&) = delete;
    MuteDisplay& operator=(const MuteDisplay&) = delete;

    const std::string& display() const { return m_display; }
    // awaitClient waits until a program connected and sent its first bytes.
    bool awaitClient() {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 120000) != 1) return false;
        m_client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        pollfd c{m_client, POLLIN, 0};
        return m_client >= 0 && ::poll(&c, 1, 120000) == 1;
    }
    // close ends the display: the program's connection fails.
    void close() {
        for (int* fd : {&m_client, &m_listen})
            if (*fd >= 0) ::close(std::exchange(*fd, -1));
    }

  private:
    int m_listen = -1, m_client = -1;
    std::string m_display;
};

// A SIGTERM before the window was built (while the program connected to its display) ended it at
// once, without the session written as a later one writes it.
TEST(QuitOnSignal, ASignalWhileTheStartConnectsToItsDisplayStillWritesTheSession) {
    if (::access(fixtures::entryBinary().c_str(), X_OK) != 0) GTEST_SKIP() << "tavelund not built";
    fixtures::TempDir home;
    MuteDisplay display;
    ASSERT_FALSE(display.display().empty());
    const pid_t pid = fixtures::startEntry(
        home.path(), -1,
        {.env = {"DISPLAY=" + display.display(), "QT_QPA_PLATFORM=xcb;offscreen"}, .uid = -1});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(display.awaitClient()) << "the start never reached its display";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // Without its display the start goes on offscreen; the signal waits for the loop.
    display.close();
    int status = 0;
    // Generous: it only ends a test that went wrong, on a loaded machine.
    for (int i = 0; i < 12000 && ::waitpid(pid, &status, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(10ms);
    if (fixtures::processRunning(pid)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "still running after the signal";
    }
    ASSERT_TRUE(WIFEXITED(status))
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto text = base::readFile(home.file(".config/tavelund/session.json"));
    ASSERT_TRUE(text.ok()) << text.error().text();
    auto saved = ui::decodeSession(*text);
    ASSERT_TRUE(saved.ok()) << saved.error().text();
    EXPECT_FALSE(saved->WindowGeometry.empty()) << "the quit did not store the window";
}

}  // namespace
