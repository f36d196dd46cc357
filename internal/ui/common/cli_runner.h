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

// runCli runs program, found on PATH, with exactly args, no input and no time limit of its own,
// and waits for it. The error is the lookup failure ("exec: \"helm\": executable file not found
// in $PATH"), "exit status N", "signal: <name>" or the system error of the start.
CliRun runCli(const base::Context& ctx, const std::string& program,
              const std::vector<std::string>& args);

// runCli with input runs the program as above with input on its standard input (a password
// that must not show on the command line).
CliRun runCli(const base::Context& ctx, const std::string& program,
              const std::vector<std::string>& args, const std::string& input);

// runFailure is what a failed run shows after its prefix: the program's own words, trimmed, or
// the run's error when it printed nothing (a program that cannot be started says nothing, and
// the error names it and the cause).
base::Error runFailure(const CliRun& run);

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
