// Signals that quit through the event loop: a self-pipe written by the handler, read by a
// socket notifier on the GUI thread.
#include "ui/shell/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace ui::shell {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe's write end: all the handler touches; the loop watches the read end.
int g_wakeFd = -1;
int g_readFd = -1;
// Which of kQuitSignals got our handler (not those ignored at start).
bool g_handled[std::size(kQuitSignals)] = {};

void onQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] auto n = ::write(g_wakeFd, &byte, 1);
    errno = saved;
}

}  // namespace

bool catchQuitSignals() {
    if (g_readFd >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_readFd = fds[0];
    g_wakeFd = fds[1];
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kQuitSignals); ++i) {
        struct sigaction old {};
        if (::sigaction(kQuitSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        g_handled[i] = ::sigaction(kQuitSignals[i], &sa, nullptr) == 0;
    }
    return true;
}

bool quitOnSignals(QCoreApplication& app) {
    if (!catchQuitSignals()) return false;
    // A signal that came before this waits in the pipe: the loop's first turn quits.
    auto* notifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [fd = g_readFd, &app] {
        char buf[64];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        // The quit now runs; should it hang, a second signal still ends the program.
        for (size_t i = 0; i < std::size(kQuitSignals); ++i)
            if (g_handled[i]) std::signal(kQuitSignals[i], SIG_DFL);
        app.quit();
    });
    return true;
}

}  // namespace ui::shell
