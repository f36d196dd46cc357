// Child processes with posix_spawn: output through one pipe or two, kill on context end.
#include "base/process.h"

#include "base/textfmt.h"
#include "base/timefmt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

extern char** environ;

namespace base {
namespace {

std::mutex g_limitsMu;
ProgramLimits g_limits;  // guarded by g_limitsMu

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// errnoText is the system's text of err in lower case, as every error of ours is written.
std::string errnoText(int err) {
    return base::toLower(std::strerror(err));
}

base::Error systemError(const std::string& what, int err) {
    return base::Error(what + ": " + errnoText(err));
}

// Spawn owns the file actions, attributes and argv of one posix_spawn call. The child starts
// with default signal handling and an empty signal mask, whatever this process set up.
struct Spawn {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    std::vector<std::string> argStore;
    std::vector<char*> argv;

    Spawn(const std::string& program, const std::vector<std::string>& args) {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGQUIT);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        // A group of its own, so ending it reaches the programs it started too.
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(
            &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        argStore.reserve(args.size() + 1);
        argStore.push_back(program);
        argStore.insert(argStore.end(), args.begin(), args.end());
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
    }
    ~Spawn() {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
};

// baseName is the last element of a program path, as its error texts name it.
std::string baseName(const std::string& program) {
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

// reapBy reaps pid once it has ended, waiting for it until the deadline; nothing when it still
// runs then.
std::optional<int> reapBy(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return 0;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// groupLeft reports whether a process of the group still exists. Asked once its leader is
// reaped: a group id stays reserved while any member lives.
bool groupLeft(pid_t group) {
    return ::kill(-group, 0) == 0 || errno == EPERM;
}

}  // namespace

ProgramLimits programLimits() {
    std::lock_guard lock(g_limitsMu);
    return g_limits;
}

void setProgramLimits(const ProgramLimits& limits) {
    std::lock_guard lock(g_limitsMu);
    g_limits = limits;
}

base::Result<std::string> lookPath(const std::string& program) {
    const base::Error notFound("exec: \"" + program + "\": executable file not found in $PATH",
                               base::ErrorKind::NotFound);
    if (program.empty()) return notFound;
    if (program.find('/') != std::string::npos) {
        if (isExecutableFile(program)) return program;
        return base::Error("exec: \"" + program + "\": " + errnoText(ENOENT),
                           base::ErrorKind::NotFound);
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        if (isExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return notFound;
}

namespace {

// Captured is one finished run: what each pipe delivered, everything in arrival order, and why
// it failed.
struct Captured {
    std::string out, err, combined;
    std::optional<base::Error> error;
};

// capture runs program with standard input from /dev/null, or from a pipe holding input when
// one is given. With split, standard output and standard error come through two pipes (order
// between them is the order of arrival); without, through one, so combined holds the exact
// order written.
Captured capture(const base::Context& ctx, const std::string& program,
                 const std::vector<std::string>& args, bool split,
                 const std::optional<std::string>& input,
                 std::optional<std::chrono::milliseconds> limit) {
    Captured out;
    auto path = lookPath(program);
    if (!path) {
        out.error = path.error();
        return out;
    }
    if (auto err = ctx.err()) {
        out.error = *err;
        return out;
    }

    const int npipes = split ? 2 : 1;
    int pipes[2][2] = {{-1, -1}, {-1, -1}};
    int wakePipe[2] = {-1, -1};
    auto closeAll = [&] {
        for (auto& p : pipes)
            for (int& fd : p)
                if (fd >= 0) ::close(std::exchange(fd, -1));
        for (int& fd : wakePipe)
            if (fd >= 0) ::close(std::exchange(fd, -1));
    };
    for (int i = 0; i < npipes; ++i) {
        if (::pipe2(pipes[i], O_CLOEXEC) != 0) {
            out.error = systemError("pipe", errno);
            closeAll();
            return out;
        }
    }
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        out.error = systemError("pipe", errno);
        closeAll();
        return out;
    }

    // The input is written whole before the start, so it must fit the pipe's buffer; what it
    // is for (a password) is small.
    int inPipe[2] = {-1, -1};
    if (input) {
        if (::pipe2(inPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            out.error = systemError("pipe", errno);
            closeAll();
            return out;
        }
        ssize_t w = input->empty() ? 0 : ::write(inPipe[1], input->data(), input->size());
        ::close(inPipe[1]);
        if (w < 0 || static_cast<size_t>(w) != input->size()) {
            ::close(inPipe[0]);
            out.error = base::Error("standard input too large");
            closeAll();
            return out;
        }
        // The child reads with blocking semantics.
        ::fcntl(inPipe[0], F_SETFL, 0);
    }

    Spawn sp(program, args);
    if (input)
        posix_spawn_file_actions_adddup2(&sp.actions, inPipe[0], 0);
    else
        posix_spawn_file_actions_addopen(&sp.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&sp.actions, pipes[0][1], 1);
    posix_spawn_file_actions_adddup2(&sp.actions, pipes[npipes - 1][1], 2);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, path->c_str(), &sp.actions, &sp.attr, sp.argv.data(), environ);
    for (int i = 0; i < npipes; ++i) ::close(std::exchange(pipes[i][1], -1));
    if (inPipe[0] >= 0) ::close(inPipe[0]);
    if (rc != 0) {
        closeAll();
        out.error = base::Error("fork/exec " + *path + ": " + errnoText(rc));
        return out;
    }

    // The context's end only wakes the reader; the reader kills, so the pid is never
    // signalled after it was reaped.
    auto reg = ctx.onDone([fd = wakePipe[1]] {
        char b = 1;
        [[maybe_unused]] auto n = ::write(fd, &b, 1);
    });

    using Clock = std::chrono::steady_clock;
    const auto grace = programLimits().grace;
    std::optional<Clock::time_point> limitAt;
    if (limit) limitAt = Clock::now() + *limit;
    std::string* sinks[2] = {&out.out, &out.err};
    bool open[2] = {true, npipes == 2};
    // Ending: SIGTERM to the group at endAt, SIGKILL to what is left at killAt, then the pipes
    // are drained a little longer, as a grandchild may hold one open.
    bool timedOut = false, ending = false, killed = false;
    Clock::time_point killAt, drainUntil;
    auto endGroup = [&] {
        ::kill(-pid, SIGTERM);
        ending = true;
        killAt = Clock::now() + grace;
    };
    char buf[8192];
    while (open[0] || open[1]) {
        pollfd fds[3];
        int which[3];
        nfds_t n = 0;
        for (int i = 0; i < 2; ++i) {
            if (!open[i]) continue;
            which[n] = i;
            fds[n++] = {pipes[i][0], POLLIN, 0};
        }
        const nfds_t wakeAt = n;
        if (!ending) fds[n++] = {wakePipe[0], POLLIN, 0};
        std::optional<Clock::time_point> next;
        if (!ending)
            next = limitAt;
        else
            next = killed ? drainUntil : killAt;
        int timeout = -1;
        if (next) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count() + 1));
        }
        int ready = ::poll(fds, n, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        const auto now = Clock::now();
        if (!ending && (fds[wakeAt].revents & POLLIN)) {
            endGroup();
        } else if (!ending && limitAt && now >= *limitAt) {
            timedOut = true;
            endGroup();
        } else if (ending && !killed && now >= killAt) {
            ::kill(-pid, SIGKILL);
            killed = true;
            drainUntil = now + std::chrono::seconds(1);
        } else if (killed && now >= drainUntil) {
            break;
        }
        for (nfds_t k = 0; k < wakeAt; ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t r = ::read(fds[k].fd, buf, sizeof buf);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                open[which[k]] = false;
                continue;
            }
            sinks[which[k]]->append(buf, static_cast<size_t>(r));
            out.combined.append(buf, static_cast<size_t>(r));
        }
    }
    reg.reset();
    closeAll();

    std::optional<int> status;
    if (ending && !killed) {
        // The pipes closed within the grace: the group may be ending by itself. What is left of
        // it when the grace is over is killed.
        status = reapBy(pid, killAt);
        while (status && groupLeft(pid) && Clock::now() < killAt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!status || groupLeft(pid)) ::kill(-pid, SIGKILL);
    }
    if (!status) {
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        status = st;
    }
    if (timedOut) {
        out.error = base::Error(
            baseName(program) + " did not finish within " + base::formatDuration(*limit),
            base::ErrorKind::DeadlineExceeded);
    } else if (ending) {
        out.error = ctx.err().value_or(base::Error("signal: killed"));
    } else if (WIFEXITED(*status) && WEXITSTATUS(*status) != 0) {
        out.error = base::Error("exit status " + std::to_string(WEXITSTATUS(*status)));
    } else if (WIFSIGNALED(*status)) {
        out.error = base::Error("signal: " + base::toLower(::strsignal(WTERMSIG(*status))));
    }
    return out;
}

}  // namespace

CombinedOutput runCombined(const base::Context& ctx, const std::string& program,
                           const std::vector<std::string>& args,
                           std::optional<std::chrono::milliseconds> limit) {
    auto c = capture(ctx, program, args, false, std::nullopt, limit);
    return CombinedOutput{std::move(c.combined), std::move(c.error)};
}

SplitOutput runSplit(const base::Context& ctx, const std::string& program,
                     const std::vector<std::string>& args,
                     std::optional<std::chrono::milliseconds> limit) {
    auto c = capture(ctx, program, args, true, std::nullopt, limit);
    return SplitOutput{std::move(c.out), std::move(c.err), std::move(c.combined),
                       std::move(c.error)};
}

SplitOutput runSplitWithInput(const base::Context& ctx, const std::string& program,
                              const std::vector<std::string>& args, const std::string& input,
                              std::optional<std::chrono::milliseconds> limit) {
    auto c = capture(ctx, program, args, true, input, limit);
    return SplitOutput{std::move(c.out), std::move(c.err), std::move(c.combined),
                       std::move(c.error)};
}

namespace {
// A background program's output beyond this is dropped from the front.
constexpr size_t kMaxBackgroundOutput = 64 * 1024;
// After its exit, a program's output is awaited this long before it counts as ended anyway.
constexpr std::chrono::seconds kOutputDrain{1};
}  // namespace

// ExitState is written by the reaper thread when the program ends and by the output reader.
struct BackgroundProcess::ExitState {
    mutable std::mutex mu;
    std::condition_variable cv;
    bool exited = false;  // guarded by mu: the program was reaped
    int status = 0;
    std::chrono::steady_clock::time_point exitedAt;
    bool outputOpen = false;  // the reader has not yet seen the pipe's end
    std::string output;

    bool endedLocked(std::chrono::steady_clock::time_point now) const {
        return exited && (!outputOpen || now >= exitedAt + kOutputDrain);
    }

    // waitLocked waits until done() holds, the program ended, or the deadline; returns done().
    template <typename Done>
    bool waitLocked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds d, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + d;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (done()) return true;
            if (endedLocked(now) || now >= deadline) return false;
            auto wakeAt = deadline;
            if (exited) wakeAt = std::min(wakeAt, exitedAt + kOutputDrain);
            cv.wait_until(lock, wakeAt);
        }
    }
};

BackgroundProcess::BackgroundProcess(int pid, int outputFd)
    : m_pid(pid), m_exit(std::make_shared<ExitState>()) {
    // Reap the program when it ends, so it does not linger as a zombie. It is reaped only under
    // the lock kill holds while signalling, so a pid that may already belong to another process
    // is never signalled.
    std::thread([pid, exit = m_exit] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        std::lock_guard lock(exit->mu);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        exit->exited = true;
        exit->status = status;
        exit->exitedAt = std::chrono::steady_clock::now();
        exit->cv.notify_all();
    }).detach();
    if (outputFd < 0) return;
    m_exit->outputOpen = true;
    std::thread([fd = outputFd, exit = m_exit] {
        char buf[4096];
        for (;;) {
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            std::lock_guard lock(exit->mu);
            exit->output.append(buf, static_cast<size_t>(r));
            if (exit->output.size() > 2 * kMaxBackgroundOutput)
                exit->output.erase(0, exit->output.size() - kMaxBackgroundOutput);
            exit->cv.notify_all();
        }
        ::close(fd);
        std::lock_guard lock(exit->mu);
        exit->outputOpen = false;
        exit->cv.notify_all();
    }).detach();
}

BackgroundProcess::~BackgroundProcess() = default;

base::Status BackgroundProcess::kill() {
    std::lock_guard lock(m_exit->mu);
    if (m_pid <= 0 || m_exit->exited) return base::ok();
    if (::kill(-m_pid, SIGTERM) != 0 && errno != ESRCH) return systemError("kill", errno);
    // What is left of the group after the grace is killed: while the leader is not reaped, or
    // any member lives, its group id belongs to no other process.
    std::thread([pid = m_pid, exit = m_exit, grace = programLimits().grace] {
        std::this_thread::sleep_for(grace);
        std::lock_guard lock(exit->mu);
        if (!exit->exited || groupLeft(pid)) ::kill(-pid, SIGKILL);
    }).detach();
    return base::ok();
}

std::optional<std::string> BackgroundProcess::waitExit(std::chrono::milliseconds d) {
    std::unique_lock lock(m_exit->mu);
    m_exit->waitLocked(lock, d, [] { return false; });
    if (!m_exit->endedLocked(std::chrono::steady_clock::now())) return std::nullopt;
    const int status = m_exit->status;
    if (WIFSIGNALED(status)) return "signal: " + base::toLower(::strsignal(WTERMSIG(status)));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

bool BackgroundProcess::waitForLine(std::string_view prefix, std::chrono::milliseconds d) {
    std::unique_lock lock(m_exit->mu);
    return m_exit->waitLocked(lock, d, [&] {
        const std::string& out = m_exit->output;
        if (out.compare(0, prefix.size(), prefix) == 0) return true;
        const std::string needle = "\n" + std::string(prefix);
        return out.find(needle) != std::string::npos;
    });
}

std::string BackgroundProcess::output() const {
    std::lock_guard lock(m_exit->mu);
    const std::string& out = m_exit->output;
    return out.size() > kMaxBackgroundOutput ? out.substr(out.size() - kMaxBackgroundOutput) : out;
}

base::Result<std::shared_ptr<BackgroundProcess>> startBackground(
    const std::string& program, const std::vector<std::string>& args) {
    auto path = lookPath(program);
    if (!path) return path.error();
    int out[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return systemError("pipe", errno);
    Spawn sp(program, args);
    posix_spawn_file_actions_addopen(&sp.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&sp.actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&sp.actions, out[1], 2);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, path->c_str(), &sp.actions, &sp.attr, sp.argv.data(), environ);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return base::Error("fork/exec " + *path + ": " + errnoText(rc));
    }
    return std::make_shared<BackgroundProcess>(pid, out[0]);
}

}  // namespace base
