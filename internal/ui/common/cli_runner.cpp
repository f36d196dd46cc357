// Runs helm and argocd over the child-process runner of base, standard output kept apart.
#include "ui/common/cli_runner.h"

#include "base/process.h"
#include "base/textfmt.h"

namespace ui {

namespace {

// Runs a program under a time limit and returns its two streams together, standard output alone
// and the error in one record. The limits are read afresh for each run, by its class. The failure
// functions then cut output or error text to a few closing lines and keep the error's kind.
// Arguments go to the program unchanged, so the option guard belongs before the run.
std::chrono::milliseconds limitOf(CliLimit limit) {
    const base::ProgramLimits limits = base::programLimits();
    return limit == CliLimit::Change ? limits.change : limits.read;
}

}  // namespace

CliRun runCli(const base::Context& ctx, const std::string& program,
              const std::vector<std::string>& args, CliLimit limit) {
    auto r = base::runSplit(ctx, program, args, limitOf(limit));
    return CliRun{std::move(r.combined), std::move(r.standardOutput), std::move(r.error)};
}

CliRun runCli(const base::Context& ctx, const std::string& program,
              const std::vector<std::string>& args, const std::string& input, CliLimit limit) {
    auto r = base::runSplitWithInput(ctx, program, args, input, limitOf(limit));
    return CliRun{std::move(r.combined), std::move(r.standardOutput), std::move(r.error)};
}

base::Error cliFailure(const CliRun& run) {
    // value_or returns a new Error, and binding it to this const reference keeps it alive until
    // the function returns.
    const base::Error& err = run.error.value_or(base::Error("result not set"));
    if (err.is(base::ErrorKind::DeadlineExceeded) || err.is(base::ErrorKind::Canceled)) return err;
    // The closing lines: the whole output goes to the view's output box.
    std::string words = base::lastLines(run.output, kStatusLines, kStatusChars);
    if (words.empty()) return err;
    return base::Error(std::move(words), err.kind());
}

base::Error shortFailure(const base::Error& err) {
    return base::Error(base::lastLines(err.text(), kStatusLines, kStatusChars), err.kind());
}

std::optional<std::string> refuseOptionLike(const std::vector<CliField>& fields) {
    // The value is tested as given, so trimming has to come before this; an empty value passes.
    for (const auto& f : fields)
        if (!f.value.empty() && f.value.front() == '-')
            return f.label + " must not start with \"-\"";
    return std::nullopt;
}

}  // namespace ui
