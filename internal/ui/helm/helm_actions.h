// The Helm view's actions as one table, and the widget-free run of one action through helm.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "ui/common/audit_note.h"
#include "ui/common/cli_runner.h"

namespace ui::helm {

// HelmInputs are the fields an action reads, as read at the click and trimmed. release is the
// release acted on (selected row, pointed-at row or a form's release name), ns the namespace it
// lives in, chart and values the chart and values file of an install or upgrade.
struct HelmInputs {
    std::string release, ns, chart, values, revision;
    std::string repoName, repoURL, query;
};

// HelmCommand is one run of helm: its arguments, what goes to its standard input (a
// repository password, never put on the command line) and which limit it runs under.
struct HelmCommand {
    std::vector<std::string> args;
    std::optional<std::string> input;
    CliLimit limit = CliLimit::Read;
    bool operator==(const HelmCommand&) const = default;
};

// HelmThen is what runs after a successful action: nothing, the release or the repository list.
enum class HelmThen { Nothing, Releases, Repos };

// HelmAction is one action of the view and everything its run does.
struct HelmAction {
    std::string name;
    // guard is the text that stops the action before anything runs, or nullopt.
    std::function<std::optional<std::string>(const HelmInputs&)> guard;
    // confirmation is the question asked first; null or "": not confirmed.
    std::function<std::string(const HelmInputs&)> confirmation;
    std::string cancelText;  // empty: a decline shows nothing
    std::function<HelmCommand(const HelmInputs&)> command;
    std::string auditAction;
    std::function<std::string(const HelmInputs&)> auditTarget;
    std::string failurePrefix;
    std::string successText;  // empty: the caller reports success itself
    HelmThen then = HelmThen::Nothing;
};

// helmActions returns every action: status, values, history, uninstall, upgrade, rollback,
// install, repo.add, repo.remove, search.
const std::vector<HelmAction>& helmActions();

// findHelmAction returns the action with the name, or null.
const HelmAction* findHelmAction(const std::string& name);

// releaseListCommand lists the releases of ns as JSON, all of them (helm stops at 256 unless
// told otherwise) in every state the view acts on: deployed, failed, pending (install, upgrade,
// rollback) and uninstalling. helm's default shows only the first two.
HelmCommand releaseListCommand(const std::string& ns);

// repoListCommand lists the chart repositories as JSON.
HelmCommand repoListCommand();

// HelmRunner runs helm with a command and returns the finished run.
using HelmRunner = std::function<CliRun(const HelmCommand&)>;

// runHelm runs the helm program found on PATH.
CliRun runHelm(const base::Context& ctx, const HelmCommand& command);

// HelmEffects is what one action leaves for the window: ran is false when a guard or a declined
// question stopped it (then status, when not empty, is the text to show). After a run: the audit
// entry, the status (with error set, the failure prefix shown before it), the output box's new
// text (none: unchanged), what runs next and the run itself, for callers that read its output.
struct HelmEffects {
    bool ran = false;
    std::string status;
    std::optional<base::Error> error;
    std::optional<std::string> output;
    std::optional<AuditNote> audit;
    HelmThen then = HelmThen::Nothing;
    CliRun run;
};

// runHelmAction checks the guard, asks confirm when the action is confirmed, runs the command
// and returns the effects. A password given to helm through its standard input is replaced by
// "***" in every text of the effects.
HelmEffects runHelmAction(const HelmAction& action, const HelmInputs& in, const HelmRunner& run,
                          const std::function<bool(const std::string&)>& confirm);

// RepoCredentials is a repository URL with its "user:password@" taken out, and the two parts
// percent-decoded (no user: no credentials).
struct RepoCredentials {
    std::string url;
    std::optional<std::string> user, password;
    bool operator==(const RepoCredentials&) const = default;
};

// splitRepoCredentials takes the user information out of url's authority; the rest of the URL
// stays as typed.
RepoCredentials splitRepoCredentials(const std::string& url);

// refuseRepoCredentials is the guard text for user information that names only one of its two
// parts (helm would ask a terminal for a missing password, and a password alone is dropped), or
// nullopt.
std::optional<std::string> refuseRepoCredentials(const RepoCredentials& c);

// HiddenPassword is a repository URL as its field shows it: the password of its user
// information replaced by "***", the password as typed (percent-encoding kept), and its owner.
struct HiddenPassword {
    std::string shown;
    std::optional<std::string> password;  // none: the URL held no password but "***" or none
    // owner is passwordOwner of the URL the password was typed in: the one place it may go.
    std::string owner;
    bool operator==(const HiddenPassword&) const = default;
};

// hidePassword hides url's password; a URL whose password is already "***" stays as it is.
HiddenPassword hidePassword(const std::string& url);

// passwordOwner is "<scheme>://<user>@<host>" of url (blanks around it trimmed), or "" when it
// has no user information: what a hidden password belongs to.
std::string passwordOwner(const std::string& url);

// withoutHiddenPassword returns url with its "***" password taken out ("https://ann@host"); any
// other URL comes back unchanged.
std::string withoutHiddenPassword(const std::string& url);

// revealPassword puts hidden's password back in place of the "***" that shown holds as its
// password. Only to the scheme, user and host it was typed with: for any other the "***" is
// taken out. A URL without "***", or with no password kept, comes back unchanged.
std::string revealPassword(const std::string& shown, const HiddenPassword& hidden);

}  // namespace ui::helm
