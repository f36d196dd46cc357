// The runner of the helm and argocd programs, and the guard against option-like values.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace ui {

// CliRun is one finished run: both streams together (what the user is shown), standard output
// alone (what is parsed; warnings on standard error never are) and why the run failed.
struct CliRun {
    std::string output;
    std::string standardOutput;
    std::optional<base::Error> error;
};

// CliLimit names the limit of base::programLimits a run gets: a read (list, status, get,
// history, search) or a change (install, upgrade, rollback, uninstall, sync, repositories).
enum class CliLimit { Read, Change };

// runCli runs program, found on PATH, with exactly args and no input, and waits for it up to
// its limit. The error is the lookup failure ("exec: \"helm\": executable file not found in
// $PATH"), "exit status N", "signal: <name>", the system error of the start, or "helm did not
// finish within 30s" when the program and what it started were ended at the limit.
CliRun runCli(const base::Context& ctx, const std::string& program,
              const std::vector<std::string>& args, CliLimit limit);

// runCli with input runs the program as above with input on its standard input (a password
// that must not show on the command line).
CliRun runCli(const base::Context& ctx, const std::string& program,
              const std::vector<std::string>& args, const std::string& input, CliLimit limit);

// kStatusLines and kStatusChars bound what a failed program's output puts in the status bar.
inline constexpr size_t kStatusLines = 3;
inline constexpr size_t kStatusChars = 300;

// cliFailure is what a failed run shows after its prefix: the program's own last words
// (base::lastLines within the bounds above), which say more than its exit status; the run's error
// when it printed nothing (a program that cannot be started says nothing, and the error names it
// and the cause) or was cut short (its limit or its context's end). The error's kind is kept.
base::Error cliFailure(const CliRun& run);

// shortFailure is err with its text cut to base::lastLines within the bounds above, its kind
// kept: for a failure that carries a program's whole output (hubble, argocd through the App)
// and whose status text must stay one readable line.
base::Error shortFailure(const base::Error& err);

// CliField is a typed value bound for a positional argument, with the label its guard names.
struct CliField {
    std::string label;
    std::string value;
};

// refuseOptionLike is the guard text "<label> must not start with \"-\"" for the first field
// whose value does, or nullopt. A positional value such as "--post-renderer=/x" would be read
// by the program as an option.
std::optional<std::string> refuseOptionLike(const std::vector<CliField>& fields);

}  // namespace ui
