// Child processes with posix_spawn: output through one pipe or two, ended with their group on
// context end or time limit.
#include "base/process.h"

#include "base/textfmt.h"
#include "base/timefmt.h"
#include "base/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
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

// liveMember reports whether /proc names a process of the group that has not ended.
bool liveMember(pid_t group) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return true;
    bool live = false;
    while (const dirent* e = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // After the name in parentheses: state, parent, group.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0, pgrp = 0;
        if (!(rest >> state >> parent >> pgrp)) continue;
        if (pgrp == group && state != 'Z') {
            live = true;
            break;
        }
    }
    ::closedir(proc);
    return live;
}

// groupLeft reports whether a process of the group still runs. Asked once its leader is
// reaped: a group id stays reserved while any member lives. A member that ended counts as
// gone though its parent (an init that reaps late) has not reaped it yet.
bool groupLeft(pid_t group) {
    if (::kill(-group, 0) != 0 && errno != EPERM) return false;
    return liveMember(group);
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

using Clock = std::chrono::steady_clock;

// While it waits for members of a group, which tell nobody when they end, the watch looks
// this often.
constexpr auto kGroupTick = std::chrono::milliseconds(10);
// After its exit, what a program left in its pipes is read this long at most.
constexpr auto kExitDrain = std::chrono::seconds(1);
// A member that SIGKILL does not end (stuck in the kernel) is waited for this long.
constexpr auto kKillWait = std::chrono::seconds(1);
// The most one read of a program's output takes, and the size its output pipes are asked for
// (the system may grant less), so a long output takes few reads.
constexpr size_t kReadChunk = 256 * 1024;
constexpr int kOutputPipeSize = 1024 * 1024;

// Captured is one finished run: what each pipe delivered, everything in arrival order, and why
// it failed.
struct Captured {
    std::string out, err, combined;
    std::optional<base::Error> error;
};

// ChildPipes are the pipes of one run: standard output (and standard error, when kept apart),
// the read end of standard input (none: /dev/null), and the pipe the context's end wakes the
// watch with.
struct ChildPipes {
    Pipe output[2];
    int count = 1;
    UniqueFd input;
    Pipe wake;
};

// openPipes makes the pipes of a run. The input is written whole before the start, so it must
// fit the pipe's buffer; what it is for (a password) is small. Fails with "pipe: <reason>" or
// "standard input too large".
base::Result<ChildPipes> openPipes(bool split, const std::optional<std::string>& input) {
    ChildPipes p;
    p.count = split ? 2 : 1;
    for (int i = 0; i < p.count; ++i) {
        if (!p.output[i].open(O_CLOEXEC)) return systemError("pipe", errno);
        // Best effort: a pipe left at its default size only takes more reads.
        ::fcntl(p.output[i].read.get(), F_SETPIPE_SZ, kOutputPipeSize);
    }
    if (!p.wake.open(O_CLOEXEC | O_NONBLOCK)) return systemError("pipe", errno);
    if (input) {
        Pipe in;
        if (!in.open(O_CLOEXEC | O_NONBLOCK)) return systemError("pipe", errno);
        const ssize_t w =
            input->empty() ? 0 : ::write(in.write.get(), input->data(), input->size());
        if (w < 0 || static_cast<size_t>(w) != input->size())
            return base::Error("standard input too large");
        in.write.reset();
        // The child reads with blocking semantics.
        ::fcntl(in.read.get(), F_SETFL, 0);
        p.input = std::move(in.read);
    }
    return p;
}

// spawnChild starts the program on the child's ends of the pipes and closes them here, so the
// output pipes end when the program's group lets them go. Fails with "fork/exec <path>: ...".
base::Result<pid_t> spawnChild(const std::string& path, const std::string& program,
                               const std::vector<std::string>& args, ChildPipes& p) {
    Spawn sp(program, args);
    if (p.input)
        posix_spawn_file_actions_adddup2(&sp.actions, p.input.get(), 0);
    else
        posix_spawn_file_actions_addopen(&sp.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&sp.actions, p.output[0].write.get(), 1);
    posix_spawn_file_actions_adddup2(&sp.actions, p.output[p.count - 1].write.get(), 2);
    pid_t pid = 0;
    const int rc =
        ::posix_spawn(&pid, path.c_str(), &sp.actions, &sp.attr, sp.argv.data(), environ);
    for (auto& o : p.output) o.write.reset();
    p.input.reset();
    if (rc != 0) return base::Error("fork/exec " + path + ": " + errnoText(rc));
    return pid;
}

// ChildWatch follows one started program: it reads its output, notices its exit and ends its
// process group. Every wait has an end, whether the pipes are open or closed.
class ChildWatch final {
  public:
    enum class End { Exited, Context, Limit };

    ChildWatch(pid_t pid, ChildPipes& pipes, Captured& out) : m_pid(pid), m_out(out) {
        // Through one pipe, the output is the combined text itself: it is kept once.
        m_split = pipes.count > 1;
        for (int i = 0; i < pipes.count; ++i)
            m_outputs[i] = {std::move(pipes.output[i].read), !m_split ? &out.combined
                                                             : i == 0 ? &out.out
                                                                      : &out.err};
        m_wake = std::move(pipes.wake.read);
        // Readable once the program exits, so no tick is needed while it runs.
        m_exitFd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    }
    ~ChildWatch() {
        // A program still there after everything (stuck in the kernel) is reaped when it goes.
        if (!m_status) std::thread([pid = m_pid] { ::waitpid(pid, nullptr, 0); }).detach();
    }
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    // follow reads the output until the program exits (what it left in the pipes is read
    // too), the context ends or limitAt passes; then what is left of the group is ended.
    End follow(std::optional<Clock::time_point> limitAt, std::chrono::milliseconds grace) {
        End end = End::Exited;
        for (;;) {
            if (exited()) {
                drain();
                break;
            }
            if (limitAt && Clock::now() >= *limitAt) {
                end = End::Limit;
                break;
            }
            if (waitOnce(limitAt, true)) {
                end = End::Context;
                break;
            }
        }
        // A child the program left holding a pipe is not waited for: it counts as finished.
        if (end == End::Exited) closeOutputs();
        if (!groupGone()) endGroup(grace);
        return end;
    }

    // status is the program's wait status once it was reaped.
    const std::optional<int>& status() const { return m_status; }

  private:
    struct Output {
        UniqueFd fd;
        std::string* sink = nullptr;
    };

    // exited reaps the program when it has ended. Its group is then reserved only while a
    // member lives, so it is signalled only while groupLeft says so.
    bool exited() {
        if (m_status) return true;
        int st = 0;
        const pid_t r = ::waitpid(m_pid, &st, WNOHANG);
        if (r == m_pid) m_status = st;
        if (r < 0 && errno == ECHILD) m_status = 0;
        return m_status.has_value();
    }

    bool groupGone() { return exited() && !groupLeft(m_pid); }

    // endGroup asks the group to end (SIGTERM), keeps reading while it does, kills what is left
    // after grace and waits a little for that to go.
    void endGroup(std::chrono::milliseconds grace) {
        ::kill(-m_pid, SIGTERM);
        const auto killAt = Clock::now() + grace;
        while (!groupGone() && Clock::now() < killAt) waitOnce(killAt, false);
        if (groupGone()) return;
        ::kill(-m_pid, SIGKILL);
        const auto giveUpAt = Clock::now() + kKillWait;
        while (!groupGone() && Clock::now() < giveUpAt) waitOnce(giveUpAt, false);
    }

    // waitOnce waits until output, the program's exit, the deadline or (with wake) the wake
    // pipe, reads what came, and reports whether the wake pipe was written.
    bool waitOnce(std::optional<Clock::time_point> deadline, bool wake) {
        pollfd fds[4];
        Output* which[4] = {};
        nfds_t n = 0;
        for (auto& o : m_outputs) {
            if (!o.fd) continue;
            which[n] = &o;
            fds[n++] = {o.fd.get(), POLLIN, 0};
        }
        const nfds_t outputs = n;
        nfds_t wakeAt = n;
        if (wake) fds[n++] = {m_wake.get(), POLLIN, 0};
        const bool byExit = m_exitFd && !m_status;
        if (byExit) fds[n++] = {m_exitFd.get(), POLLIN, 0};
        int timeout = -1;
        if (deadline) timeout = msUntil(*deadline);
        // Without a sign of the exit to wait on (group members, no pidfd), look now and then.
        if (!byExit)
            timeout =
                timeout < 0 ? int(kGroupTick.count()) : std::min(timeout, int(kGroupTick.count()));
        if (::poll(fds, n, timeout) < 0) return false;
        for (nfds_t k = 0; k < outputs; ++k)
            if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) readFrom(*which[k]);
        return wake && (fds[wakeAt].revents & POLLIN);
    }

    // drain reads what the exited program left in the pipes: up to their end, or until they
    // are empty when a child of it still holds them.
    void drain() {
        const auto until = Clock::now() + kExitDrain;
        while (Clock::now() < until) {
            pollfd fds[2];
            Output* which[2] = {};
            nfds_t n = 0;
            for (auto& o : m_outputs) {
                if (!o.fd) continue;
                which[n] = &o;
                fds[n++] = {o.fd.get(), POLLIN, 0};
            }
            if (n == 0) return;
            if (::poll(fds, n, 0) <= 0) return;
            for (nfds_t k = 0; k < n; ++k)
                if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) readFrom(*which[k]);
        }
    }

    // readFrom reads what is there in one large piece and appends it to the output's text,
    // whose room grows geometrically: a long output is not read in small pieces, and each read
    // costs only the bytes it brought.
    void readFrom(Output& o) {
        if (!m_chunk) m_chunk = std::make_unique<char[]>(kReadChunk);
        ssize_t r;
        while ((r = ::read(o.fd.get(), m_chunk.get(), kReadChunk)) < 0 && errno == EINTR) {
        }
        if (r <= 0) {
            o.fd.reset();
            return;
        }
        o.sink->append(m_chunk.get(), static_cast<size_t>(r));
        if (m_split) m_out.combined.append(m_chunk.get(), static_cast<size_t>(r));
    }

    void closeOutputs() {
        for (auto& o : m_outputs) o.fd.reset();
    }

    static int msUntil(Clock::time_point t) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
        return static_cast<int>(std::max<std::int64_t>(0, left.count() + 1));
    }

    pid_t m_pid;
    Captured& m_out;
    Output m_outputs[2];
    bool m_split = false;
    std::unique_ptr<char[]> m_chunk;  // the read buffer, made at the first read
    UniqueFd m_wake;
    UniqueFd m_exitFd;
    std::optional<int> m_status;
};

// failure is why a watched run failed, nothing after an exit status of 0.
std::optional<base::Error> failure(ChildWatch::End end, const std::optional<int>& status,
                                   const base::Context& ctx, const std::string& program,
                                   std::optional<std::chrono::milliseconds> limit) {
    switch (end) {
        case ChildWatch::End::Limit:
            return base::Error(
                baseName(program) + " did not finish within " + base::formatDuration(*limit),
                base::ErrorKind::DeadlineExceeded);
        case ChildWatch::End::Context:
            return ctx.err().value_or(base::Error("signal: killed"));
        case ChildWatch::End::Exited:
            break;
    }
    const int st = status.value_or(0);
    if (WIFEXITED(st) && WEXITSTATUS(st) != 0)
        return base::Error("exit status " + std::to_string(WEXITSTATUS(st)));
    if (WIFSIGNALED(st)) return base::Error("signal: " + base::toLower(::strsignal(WTERMSIG(st))));
    return std::nullopt;
}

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
    auto pipes = openPipes(split, input);
    if (!pipes) {
        out.error = pipes.error();
        return out;
    }
    auto pid = spawnChild(*path, program, args, *pipes);
    if (!pid) {
        out.error = pid.error();
        return out;
    }

    ChildWatch watch(*pid, *pipes, out);
    // The context's end only wakes the watch; the watch signals, so the pid is never
    // signalled after it was reaped and its group left.
    auto reg = ctx.onDone([fd = pipes->wake.write.get()] {
        char b = 1;
        [[maybe_unused]] auto n = ::write(fd, &b, 1);
    });
    std::optional<Clock::time_point> limitAt;
    if (limit) limitAt = Clock::now() + *limit;
    const ChildWatch::End end = watch.follow(limitAt, programLimits().grace);
    reg.reset();
    out.error = failure(end, watch.status(), ctx, program, limit);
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
    Pipe out;
    if (!out.open(O_CLOEXEC)) return systemError("pipe", errno);
    Spawn sp(program, args);
    posix_spawn_file_actions_addopen(&sp.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&sp.actions, out.write.get(), 1);
    posix_spawn_file_actions_adddup2(&sp.actions, out.write.get(), 2);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, path->c_str(), &sp.actions, &sp.attr, sp.argv.data(), environ);
    out.write.reset();
    if (rc != 0) return base::Error("fork/exec " + *path + ": " + errnoText(rc));
    return std::make_shared<BackgroundProcess>(pid, out.read.release());
}

}  // namespace base
