// A second start on the configuration of a running window brings that window forward.
#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/config.h"
#include "fixtures/entry_process.h"
#include "fixtures/tempdir.h"
#include "ui/shell/raise_on_request.h"
#include "ui/ui_harness.h"

namespace {

using namespace std::chrono_literals;

// waitFor runs the event loop until done() holds; the limit only ends a test that went wrong.
bool waitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A second start only printed its refusal to standard error, which a launcher shows to no one,
// and the running window stayed minimized or behind another.
TEST(SecondStart, RaisesTheRunningWindowAndEndsWithStatus1) {
    if (::access(fixtures::entryBinary().c_str(), X_OK) != 0) GTEST_SKIP() << "tavelund not built";
    uitest::Harness h(uitest::Harness::Options{.showEveryView = false});
    ASSERT_TRUE(h.build());
    QMainWindow* win = h.win();
    ASSERT_TRUE(ui::shell::raiseOnRequest(*win, h.app()));
    struct stat st {};
    const std::string sock = h.configDir() + "/" + core::kInstanceSocketName;
    ASSERT_EQ(::lstat(sock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    win->show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &other; }));
    win->showMinimized();
    ASSERT_TRUE(waitFor([&] { return win->isMinimized(); }));

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // From a launcher, whose environment differs from the terminal's of the first start.
    const pid_t second = fixtures::startEntry(
        h.home(), pipeFds[1], {.env = {"XDG_CONFIG_HOME=" + h.home() + "/elsewhere"}, .uid = -1});
    ::close(pipeFds[1]);
    ASSERT_GT(second, 0);
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(second, &status, WNOHANG) == second; }));
    std::string err;
    std::array<char, 4096> buf{};
    for (ssize_t n; (n = ::read(pipeFds[0], buf.data(), buf.size())) > 0;)
        err.append(buf.data(), n);
    ::close(pipeFds[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(
        err.find(" Tavelund is already running with this configuration (" + h.configDir() + ")\n"),
        std::string::npos)
        << err;

    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == win; }))
        << "the running window was not brought forward";
    EXPECT_FALSE(win->isMinimized());
}

}  // namespace
