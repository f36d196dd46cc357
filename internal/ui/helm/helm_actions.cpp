// The Helm view's actions as one table, and the widget-free run of one action through helm.
#include "ui/helm/helm_actions.h"

#include <QByteArray>
#include <QUrl>

#include "base/textfmt.h"
#include "ui/common/helpers.h"

namespace ui::helm {
namespace {

using In = HelmInputs;
using Guard = std::optional<std::string>;

// Audit target of the actions on a release, as "namespace/release": "default/web". An empty
// namespace is not filled in here and gives "/web".
std::string nsTarget(const In& in) {
    return in.ns + "/" + in.release;
}
std::string repoTarget(const In& in) {
    return in.repoName;
}

// Takes a label for the message and the value for each field that becomes a bare argument of helm.
// The namespace and the values file are not passed here: they follow -n and -f, where helm reads
// the next argument as the option's value.
Guard optionLike(const std::vector<CliField>& fields) {
    return refuseOptionLike(fields);
}

// A read or the uninstall of the named release: the release guard, then the option guard.
HelmAction releaseCommand(std::string name, std::vector<std::string> verb, std::string audit,
                          std::string failure, std::string success,
                          CliLimit limit = CliLimit::Read) {
    // confirmation stays null and then stays Nothing, so the action runs unasked and reloads
    // nothing unless the caller changes them, as the uninstall entry does.
    HelmAction a;
    a.name = std::move(name);
    a.guard = [](const In& in) -> Guard {
        if (in.release.empty()) return "Select a Helm release";
        return optionLike({{"Release", in.release}});
    };
    // The verb is copied on each call because the table entry is reused for every run. {"get",
    // "values"} with release "web" in "default" gives: get values web -n default.
    a.command = [verb = std::move(verb), limit](const In& in) {
        std::vector<std::string> args = verb;
        args.insert(args.end(), {in.release, "-n", in.ns});
        return HelmCommand{std::move(args), std::nullopt, limit};
    };
    a.auditAction = std::move(audit);
    a.auditTarget = nsTarget;
    a.failurePrefix = std::move(failure);
    a.successText = std::move(success);
    return a;
}

// An empty path must add nothing at all: a lone "-f" would swallow the next argument or end the
// command without its value.
void addValues(std::vector<std::string>& args, const std::string& values) {
    if (values.empty()) return;
    args.push_back("-f");
    args.push_back(values);
}

// The digit test comes on top of the parse so that signs and other marks are refused: "3" passes,
// "0", "-1" and "+3" do not. Text that passes cannot begin with "-", so the revision may stand as
// a bare argument.
bool isRevision(const std::string& text) {
    auto v = parseInt(text);
    return v && *v >= 1 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The entries hold functions of the inputs and no inputs themselves, so one table serves every
// run. Names have to be unique, since the lookup returns the first match.
std::vector<HelmAction> buildTable() {
    std::vector<HelmAction> t;
    t.push_back(releaseCommand("status", {"status"}, "ui.helm.status", "Helm status failed",
                               "Helm status fetched"));
    t.push_back(releaseCommand("values", {"get", "values"}, "ui.helm.values", "Helm values failed",
                               "Helm values fetched"));
    t.push_back(releaseCommand("history", {"history"}, "ui.helm.history", "Helm history failed",
                               "Helm history fetched"));

    HelmAction uninstall =
        releaseCommand("uninstall", {"uninstall"}, "ui.helm.uninstall", "Helm uninstall failed",
                       "Helm release uninstalled", CliLimit::Change);
    uninstall.confirmation = [](const In& in) {
        return "Uninstall Helm release " + in.release + " in namespace " + in.ns + "?";
    };
    uninstall.cancelText = "Helm uninstall cancelled";
    // The release list is read again after success, because the uninstalled release would
    // otherwise keep its row.
    uninstall.then = HelmThen::Releases;
    t.push_back(std::move(uninstall));

    HelmAction upgrade;
    upgrade.name = "upgrade";
    upgrade.guard = [](const In& in) -> Guard {
        if (in.release.empty()) return "Select a Helm release";
        // helm upgrade needs the chart to upgrade to; the install form's Chart field names it.
        if (in.chart.empty())
            return "Set a chart for upgrade in the Chart field of Install Release";
        return optionLike({{"Release", in.release}, {"Chart", in.chart}});
    };
    upgrade.command = [](const In& in) {
        // --reuse-values makes helm start from the values of the last release and merge the given
        // file over them. Without a file, the release keeps the values it has.
        std::vector<std::string> args{"upgrade", in.release, in.chart,
                                      "-n",      in.ns,      "--reuse-values"};
        addValues(args, in.values);
        return HelmCommand{std::move(args), std::nullopt, CliLimit::Change};
    };
    upgrade.auditAction = "ui.helm.upgrade";
    upgrade.auditTarget = nsTarget;
    upgrade.failurePrefix = "Helm upgrade failed";
    upgrade.successText = "Helm release upgraded";
    upgrade.then = HelmThen::Releases;
    t.push_back(std::move(upgrade));

    HelmAction rollback;
    rollback.name = "rollback";
    // The empty check precedes the number check so that a blank field gets its own message. The
    // revision is left out of the option guard because isRevision has let only digits through.
    rollback.guard = [](const In& in) -> Guard {
        if (in.release.empty()) return "Select a Helm release";
        if (in.revision.empty()) return "Enter a revision number";
        if (!isRevision(in.revision)) return "Revision must be a positive integer";
        return optionLike({{"Release", in.release}});
    };
    rollback.confirmation = [](const In& in) {
        return "Rollback Helm release " + in.release + " in namespace " + in.ns + " to revision " +
               in.revision + "?";
    };
    rollback.cancelText = "Helm rollback cancelled";
    rollback.command = [](const In& in) {
        return HelmCommand{
            {"rollback", in.release, in.revision, "-n", in.ns}, std::nullopt, CliLimit::Change};
    };
    rollback.auditAction = "ui.helm.rollback";
    rollback.auditTarget = nsTarget;
    rollback.failurePrefix = "Helm rollback failed";
    rollback.successText = "Helm release rolled back";
    rollback.then = HelmThen::Releases;
    t.push_back(std::move(rollback));

    // install serves the form and the search hits; only the guard's text differs.
    auto install = [](std::string name, std::string guard, std::string success) {
        HelmAction a;
        a.name = std::move(name);
        // One message covers the three fields, so each caller words it for what its own form asks
        // for. The namespace is required here, while the actions on an existing release pass it on
        // even when empty.
        a.guard = [guard = std::move(guard)](const In& in) -> Guard {
            if (in.release.empty() || in.chart.empty() || in.ns.empty()) return guard;
            return optionLike({{"Release name", in.release}, {"Chart", in.chart}});
        };
        a.command = [](const In& in) {
            std::vector<std::string> args{"install", in.release, in.chart, "-n", in.ns};
            addValues(args, in.values);
            return HelmCommand{std::move(args), std::nullopt, CliLimit::Change};
        };
        // Both install entries write the same audit action, so the audit does not tell the form
        // from the search hits.
        a.auditAction = "ui.helm.install";
        a.auditTarget = nsTarget;
        a.failurePrefix = "Helm install failed";
        a.successText = std::move(success);
        a.then = HelmThen::Releases;
        return a;
    };
    t.push_back(install("install", "Set install release name, chart, and namespace",
                        "Helm release installed"));
    t.push_back(install("search.install", "Enter release name and namespace",
                        "Helm release installed from search"));

    HelmAction repoAdd;
    repoAdd.name = "repo.add";
    // Emptiness and option-like text are checked on the URL as typed. Only then is it split, to
    // refuse user information with just one of its two parts, so the command below gets either
    // both or neither.
    repoAdd.guard = [](const In& in) -> Guard {
        if (in.repoName.empty() || in.repoURL.empty()) return "Enter repo name and URL";
        if (auto refused = optionLike({{"Repo name", in.repoName}, {"Repo URL", in.repoURL}}))
            return refused;
        return refuseRepoCredentials(splitRepoCredentials(in.repoURL));
    };
    repoAdd.command = [](const In& in) {
        RepoCredentials c = splitRepoCredentials(in.repoURL);
        HelmCommand cmd{{"repo", "add", in.repoName, c.url}, std::nullopt, CliLimit::Change};
        if (c.user) cmd.args.insert(cmd.args.end(), {"--username", *c.user});
        if (c.password) {
            cmd.args.push_back("--password-stdin");
            // This input is also what runHelmAction masks in the texts of the run, so a password
            // handed over in another way would not be masked.
            cmd.input = *c.password;
        }
        return cmd;
    };
    // Over plain http the index, the charts and any credentials travel unencrypted.
    repoAdd.confirmation = [](const In& in) -> std::string {
        if (!base::equalFold(in.repoURL.substr(0, 7), "http://")) return "";
        // The URL still holds the real password at this point, hence the hidden form in the
        // question.
        return "Add Helm repo " + in.repoName + " over plain http? " +
               hidePassword(in.repoURL).shown +
               " is not encrypted: credentials and charts would travel in clear.";
    };
    repoAdd.cancelText = "Helm repo add cancelled";
    repoAdd.auditAction = "ui.helm.repo.add";
    repoAdd.auditTarget = repoTarget;
    repoAdd.failurePrefix = "Helm repo add failed";
    repoAdd.successText = "Helm repo added";
    repoAdd.then = HelmThen::Repos;
    t.push_back(std::move(repoAdd));

    HelmAction repoRemove;
    repoRemove.name = "repo.remove";
    repoRemove.guard = [](const In& in) -> Guard {
        if (in.repoName.empty()) return "Select a repo to remove";
        return optionLike({{"Repo name", in.repoName}});
    };
    repoRemove.confirmation = [](const In& in) { return "Remove Helm repo " + in.repoName + "?"; };
    repoRemove.command = [](const In& in) {
        return HelmCommand{{"repo", "remove", in.repoName}, std::nullopt, CliLimit::Change};
    };
    repoRemove.auditAction = "ui.helm.repo.remove";
    repoRemove.auditTarget = repoTarget;
    repoRemove.failurePrefix = "Helm repo remove failed";
    repoRemove.successText = "Helm repo removed";
    repoRemove.then = HelmThen::Repos;
    t.push_back(std::move(repoRemove));

    HelmAction search;
    search.name = "search";
    search.guard = [](const In& in) -> Guard {
        if (in.query.empty()) return "Enter a search query";
        return optionLike({{"Search query", in.query}});
    };
    search.command = [](const In& in) {
        return HelmCommand{{"search", "repo", in.query, "--output", "json"}, std::nullopt};
    };
    search.auditAction = "ui.helm.search";
    search.auditTarget = [](const In& in) { return in.query; };
    search.failurePrefix = "Helm search failed";
    // successText stays empty on purpose: runHelmAction then sets neither status nor output, and
    // the caller reads the hits from the run and reports their number itself.
    t.push_back(std::move(search));
    return t;
}

constexpr const char* kHidden = "***";

// UserInfo is where the user information of a URL's authority lies: from start to at (the
// "@"), split at colon (at itself when there is no password).
struct UserInfo {
    size_t start, colon, at;
};

// Works on offsets so that callers can cut the URL without changing the rest of it. Nullopt means
// that there is no "://" or no "@" in the authority.
std::optional<UserInfo> userInfoOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return std::nullopt;
    const size_t start = scheme + 3;
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) return std::nullopt;
    const size_t colon = url.find(':', start);
    return UserInfo{start, colon < at ? colon : at, at};
}

// An empty secret has to be turned away first, because a search for "" matches at every position.
std::string masked(std::string text, const std::optional<std::string>& secret) {
    if (!secret || secret->empty()) return text;
    // The search goes on behind the three inserted stars. Starting at the same place again would
    // never end for a secret such as "*".
    for (size_t at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at + 3))
        text.replace(at, secret->size(), kHidden);
    return text;
}

}  // namespace

// Built on the first call and not changed afterwards, so pointers from findHelmAction stay valid
// as long as the program runs.
const std::vector<HelmAction>& helmActions() {
    static const std::vector<HelmAction> table = buildTable();
    return table;
}

const HelmAction* findHelmAction(const std::string& name) {
    for (const auto& a : helmActions())
        if (a.name == name) return &a;
    return nullptr;
}

HelmCommand releaseListCommand(const std::string& ns) {
    // --max 0 lifts helm's default limit of 256 releases.
    return HelmCommand{{"list", "-n", ns, "--max", "0", "--deployed", "--failed", "--pending",
                        "--uninstalling", "-o", "json"},
                       std::nullopt};
}

HelmCommand repoListCommand() {
    // `helm repo list` has no quiet form; its JSON form names each repository.
    return HelmCommand{{"repo", "list", "-o", "json"}, std::nullopt};
}

CliRun runHelm(const base::Context& ctx, const HelmCommand& command) {
    if (command.input) return runCli(ctx, "helm", command.args, *command.input, command.limit);
    return runCli(ctx, "helm", command.args, command.limit);
}

// The order is guard, question, command, run, masking, audit, effects. A refused input is thus
// never asked about, and a stopped action leaves no audit entry.
HelmEffects runHelmAction(const HelmAction& action, const HelmInputs& in, const HelmRunner& run,
                          const std::function<bool(const std::string&)>& confirm) {
    HelmEffects e;
    if (auto stop = action.guard(in)) {
        e.status = *stop;
        return e;
    }
    // The test for null is needed because calling an empty std::function throws. Both a null
    // confirmation and an empty question skip confirm.
    if (const std::string q = action.confirmation ? action.confirmation(in) : "";
        !q.empty() && !confirm(q)) {
        e.status = action.cancelText;
        return e;
    }
    const HelmCommand cmd = action.command(in);
    e.ran = true;
    e.run = run(cmd);
    // Masking comes before anything is derived from the run, so the audit entry, the error and the
    // output below are all built from masked text.
    e.run.output = masked(std::move(e.run.output), cmd.input);
    e.run.standardOutput = masked(std::move(e.run.standardOutput), cmd.input);
    // The error is built anew from its masked text and keeps its kind for callers that tell errors
    // apart by it.
    if (e.run.error)
        e.run.error = base::Error(masked(e.run.error->text(), cmd.input), e.run.error->kind());
    e.audit = AuditNote{action.auditAction, action.auditTarget(in),
                        e.run.error ? base::Status(*e.run.error) : base::ok()};
    if (e.run.error) {
        // The audit keeps the exit status.
        e.status = action.failurePrefix;
        e.error = cliFailure(e.run);
        e.output = e.run.output;
        return e;
    }
    // Without a success text the output box keeps its content, and the caller has to use e.run.
    if (!action.successText.empty()) {
        e.status = action.successText;
        e.output = e.run.output;
    }
    // Reached only after success, so a failed change triggers no reload.
    e.then = action.then;
    return e;
}

// The user information is cut out by offset and only its two parts are decoded. Without any, url
// comes back whole and both parts are nullopt.
RepoCredentials splitRepoCredentials(const std::string& url) {
    RepoCredentials c{url, std::nullopt, std::nullopt};
    auto span = userInfoOf(url);
    if (!span) return c;
    auto decode = [](const std::string& s) {
        return QUrl::fromPercentEncoding(QByteArray::fromStdString(s)).toStdString();
    };
    c.user = decode(url.substr(span->start, span->colon - span->start));
    // "ann@" leaves the password nullopt, while "ann:@" gives an empty password.
    // refuseRepoCredentials tells these two apart.
    if (span->colon < span->at)
        c.password = decode(url.substr(span->colon + 1, span->at - span->colon - 1));
    c.url = url.substr(0, span->start) + url.substr(span->at + 1);
    return c;
}

std::optional<std::string> refuseRepoCredentials(const RepoCredentials& c) {
    if (!c.user) return std::nullopt;
    if (c.user->empty() && c.password) return "repo URL has a password but no user name";
    if (c.user->empty()) return "repo URL has an \"@\" but no user name and password";
    if (!c.password) return "repo URL has user " + base::quote(*c.user) + " but no password";
    return std::nullopt;
}

HiddenPassword hidePassword(const std::string& url) {
    auto span = userInfoOf(url);
    if (!span || span->colon == span->at) return {url, std::nullopt, ""};
    std::string password = url.substr(span->colon + 1, span->at - span->colon - 1);
    // "***" is the field's own placeholder. Taking it for a password would make the caller replace
    // the one it keeps by three stars.
    if (password == kHidden) return {url, std::nullopt, ""};
    return {url.substr(0, span->colon + 1) + kHidden + url.substr(span->at), std::move(password),
            passwordOwner(url)};
}

std::string passwordOwner(const std::string& url) {
    const std::string trimmed(base::trimSpace(url));
    auto span = userInfoOf(trimmed);
    if (!span) return "";
    const size_t hostEnd = std::min(trimmed.find_first_of("/?#", span->at), trimmed.size());
    return trimmed.substr(0, span->colon) + trimmed.substr(span->at, hostEnd - span->at);
}

std::string withoutHiddenPassword(const std::string& url) {
    auto span = userInfoOf(url);
    if (!span || span->colon == span->at) return url;
    if (url.compare(span->colon + 1, span->at - span->colon - 1, kHidden) != 0) return url;
    // The colon goes with the stars, so the result names a user without a password and not one
    // with an empty password.
    return url.substr(0, span->colon) + url.substr(span->at);
}

std::string revealPassword(const std::string& shown, const HiddenPassword& hidden) {
    auto span = userInfoOf(shown);
    if (!hidden.password || !span || span->colon == span->at) return shown;
    if (shown.compare(span->colon + 1, span->at - span->colon - 1, kHidden) != 0) return shown;
    if (passwordOwner(shown) != hidden.owner) return withoutHiddenPassword(shown);
    return shown.substr(0, span->colon + 1) + *hidden.password + shown.substr(span->at);
}

}  // namespace ui::helm
