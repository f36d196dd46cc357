// What the benchmarks of the real window share: starting a program with its own environment,
// and an X display to start it on.
#include "x_display.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>

namespace bench {

namespace {
// Settles on one X display and keeps its name for later calls: the caller's own, or that of a
// child Xvfb polled until it accepts a connection. useBenchDisplay exports the name through the
// environment, which Qt reads when its QApplication is built. The child's pid stays 0 while the
// display is the caller's, so stopBenchDisplay then has nothing to end.
std::string g_display;
pid_t g_xvfb = 0;
}  // namespace

pid_t spawnProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
    // The pointers borrow from program, args and env, which outlive the spawn call; both arrays
    // must end in a null.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return 0;
    return pid;
}

void keepSessionBus(std::vector<std::string>& env) {
    for (const char* keep : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
        if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
}

const std::string& benchDisplay() {
    if (!g_display.empty()) return g_display;
    // An empty DISPLAY counts as unset.
    if (const char* d = std::getenv("DISPLAY"); d && *d) return g_display = d;
    // Numbers run from 150 to 229, so that concurrent runs seldom collide: pid 12345 gives :175.
    const std::string display = ":" + std::to_string(150 + getpid() % 80);
    g_xvfb = spawnProgram("/usr/bin/Xvfb",
                          {display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {});
    // A spawned server is not yet listening, so connecting is retried 100 times, 50 ms apart.
    for (int i = 0; g_xvfb != 0 && i < 100; ++i) {
        if (Display* dpy = XOpenDisplay(display.c_str())) {
            XCloseDisplay(dpy);
            return g_display = display;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return g_display;
}

void stopBenchDisplay() {
    if (g_xvfb == 0) return;
    kill(g_xvfb, SIGTERM);
    // Reaps the child, which would otherwise stay a zombie.
    waitpid(g_xvfb, nullptr, 0);
    g_xvfb = 0;
}

bool useBenchDisplay() {
    const std::string& display = benchDisplay();
    if (display.empty()) {
        std::fprintf(stderr, "no X display: neither DISPLAY nor a private Xvfb\n");
        return false;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

}  // namespace bench
