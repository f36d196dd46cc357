// Child programs found on the search path, run with an argument list and never through a shell.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace base {

// lookPath returns the program's full path: a name with a "/" is used as given (when it is an
// executable file), else the first executable file of that name in a directory of PATH.
// Fails with "exec: \"<name>\": executable file not found in $PATH".
base::Result<std::string> lookPath(const std::string& program);

// ProgramLimits bound how long a child program the GUI thread waits on may run: a read (list,
// status, history, get, search, observe) and a change (install, upgrade, rollback, uninstall,
// sync, repository changes). A program asked to end (SIGTERM to its process group) gets grace
// before what is left of the group is killed.
struct ProgramLimits {
    std::chrono::milliseconds read = std::chrono::seconds(30);
    std::chrono::milliseconds change = std::chrono::minutes(5);
    std::chrono::milliseconds grace = std::chrono::seconds(2);
};

// programLimits returns the limits in force for new runs; setProgramLimits replaces them (tests
// lower them).
ProgramLimits programLimits();
void setProgramLimits(const ProgramLimits& limits);

// CombinedOutput is what a finished program wrote to standard output and standard error, in
// the order written, and why it failed: no error after an exit status of 0.
struct CombinedOutput {
    std::string output;
    std::optional<base::Error> error;
};

// runCombined runs program with args (argv[0] is the program name), standard input from
// /dev/null, in a process group of its own, and waits for it. The program has finished when it
// exits: what it left in the pipes is read, a child of it that still holds them is not waited
// for, and what is left of its group is ended. When ctx ends first, or the program runs longer
// than limit (its pipes open or closed), its group is ended (SIGTERM, then SIGKILL after the
// grace of programLimits) and the error is the context's, or "<program> did not finish within
// <limit>" (DeadlineExceeded). Other errors: the lookPath failure, "exit status N", "signal:
// <name>" or the system error of the start, all in lower case.
CombinedOutput runCombined(const base::Context& ctx, const std::string& program,
                           const std::vector<std::string>& args,
                           std::optional<std::chrono::milliseconds> limit = std::nullopt);

// SplitOutput is what a finished program wrote to standard output and to standard error, each
// apart, both together in the order they arrived, and why it failed as runCombined reports it.
struct SplitOutput {
    std::string standardOutput;
    std::string standardError;
    std::string combined;
    std::optional<base::Error> error;
};

// runSplit runs program as runCombined does but reads standard output and standard error
// through two pipes, so a caller can parse standard output alone. Within each stream the order
// is exact; between them, combined follows the order of arrival.
SplitOutput runSplit(const base::Context& ctx, const std::string& program,
                     const std::vector<std::string>& args,
                     std::optional<std::chrono::milliseconds> limit = std::nullopt);

// runSplitWithInput is runSplit with standard input reading input and then its end, so a
// secret reaches the program without showing on its command line. The input must fit a pipe's
// buffer (64 KiB); longer fails with "standard input too large".
SplitOutput runSplitWithInput(const base::Context& ctx, const std::string& program,
                              const std::vector<std::string>& args, const std::string& input,
                              std::optional<std::chrono::milliseconds> limit = std::nullopt);

// BackgroundProcess is a program started in the background and not tied to any context. A
// thread of its own reads what it writes to standard output and standard error, so it never
// blocks on a full pipe, and keeps the last 64 KiB. Destroying the handle neither kills nor
// waits for the program.
class BackgroundProcess final {
  public:
    // BackgroundProcess watches pid; outputFd, when not -1, is the read end of its output pipe,
    // which the handle then owns.
    explicit BackgroundProcess(int pid, int outputFd = -1);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    int pid() const { return m_pid; }
    // kill asks the program's process group to end (SIGTERM) and kills what is left of it after
    // the grace of programLimits, without waiting; no error once it is gone. A program that
    // ended is never signalled, so its pid, reused by another process, is safe.
    base::Status kill();
    // waitExit waits up to d for the program to end and returns how it ended ("exit status N",
    // "signal: <name>"); nothing while it still runs. It counts as ended once its output is
    // read to the end too (or a second after its exit, when a child of it holds the pipe).
    std::optional<std::string> waitExit(std::chrono::milliseconds d);
    // waitForLine waits up to d for a line of output that starts with prefix and reports whether
    // one came; false once the program ended without one or the time is over.
    bool waitForLine(std::string_view prefix, std::chrono::milliseconds d);
    // output returns the last 64 KiB of what the program wrote so far.
    std::string output() const;

    struct ExitState;

  private:
    int m_pid;
    std::shared_ptr<ExitState> m_exit;
};

// startBackground starts program with args in a process group of its own, its input on
// /dev/null and its output and error through one pipe to the handle. Fails with the lookPath error
// or the system error of the start.
base::Result<std::shared_ptr<BackgroundProcess>> startBackground(
    const std::string& program, const std::vector<std::string>& args);

}  // namespace base
