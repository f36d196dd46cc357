// Runs helm and argocd over the child-process runner of base, standard output kept apart.
#include "ui/common/cli_runner.h"

#include "base/process.h"
#include "base/textfmt.h"

namespace ui {

CliRun runCli(const base::Context& ctx, const std::string& program,
              const std::vector<std::string>& args) {
    auto r = base::runSplit(ctx, program, args);
    return CliRun{std::move(r.combined), std::move(r.standardOutput), std::move(r.error)};
}

CliRun runCli(const base::Context& ctx, const std::string& program,
              const std::vector<std::string>& args, const std::string& input) {
    auto r = base::runSplitWithInput(ctx, program, args, input);
    return CliRun{std::move(r.combined), std::move(r.standardOutput), std::move(r.error)};
}

base::Error runFailure(const CliRun& run) {
    std::string words(base::trimSpace(run.output));
    if (words.empty() && run.error) return *run.error;
    return base::Error(std::move(words));
}

std::optional<std::string> refuseOptionLike(const std::vector<CliField>& fields) {
    for (const auto& f : fields)
        if (!f.value.empty() && f.value.front() == '-')
            return f.label + " must not start with \"-\"";
    return std::nullopt;
}

}  // namespace ui
