// Running exec credential plugins and caching their credentials in memory until they expire.
#include "kubeclient/exec_credential.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/base64.h"
#include "base/json.h"
#include "base/pathutil.h"
#include "base/textfmt.h"
#include "base/timefmt.h"
#include "base/timeparse.h"
#include "kubeclient/connection.h"

// Obtains Kubernetes client credentials by running an external plugin and keeps them in a
// process-wide cache. execCredential drives it all: under one mutex it looks up the key built from
// the configuration, and on a miss, an expired entry or a forced refresh it locates the
// executable, runs it with a JSON request in its environment, and decodes the JSON reply from its
// stdout. A reply is cached only once decoding succeeds, so a failed run leaves no entry behind.
// The exec call in this package forces a refresh after a 401.
extern char** environ;

namespace kubeclient {

namespace json = base::json;

namespace {

// Directories usually carry the execute bit too, so the regular-file test keeps a directory named
// like the command from matching. stat follows symbolic links, so a link to a program counts.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Builds the request the plugin reads from KUBERNETES_EXEC_INFO. cfg.exec must be set, which
// execCredential checks first. Optional cluster members are left out when empty, rather than sent
// as empty strings.
std::string execInfo(const RestConfig& cfg) {
    json::object spec;
    // Matches how runProcess starts the plugin: its stdin is /dev/null, so it cannot prompt there.
    spec["interactive"] = false;
    if (cfg.exec->provideClusterInfo) {
        json::object cluster;
        cluster["server"] = cfg.host;
        if (!cfg.tlsServerName.empty()) cluster["tls-server-name"] = cfg.tlsServerName;
        if (cfg.insecure) cluster["insecure-skip-tls-verify"] = true;
        if (!cfg.caData.empty())
            cluster["certificate-authority-data"] = base::base64Encode(cfg.caData);
        if (!cfg.proxyURL.empty()) cluster["proxy-url"] = cfg.proxyURL;
        if (!cfg.exec->clusterConfig.is_null()) cluster["config"] = cfg.exec->clusterConfig;
        spec["cluster"] = std::move(cluster);
    }
    json::object info;
    info["apiVersion"] = cfg.exec->apiVersion;
    info["kind"] = "ExecCredential";
    info["spec"] = std::move(spec);
    return base::writeJson(info);
}

struct ProcessOutput {
    int exitCode = 0;
    std::string out;
    std::string err;
};

// runProcess runs path with args and extra environment, capturing stdout and stderr apart.
base::Result<ProcessOutput> runProcess(const base::Context& ctx, const std::string& path,
                                       const std::vector<std::string>& args,
                                       const std::vector<std::string>& extraEnv) {
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps these descriptors out of other programs the process starts. A stray copy
    // of a write end would hold back end of file, on which the read loop depends. The plugin still
    // gets its output ends, because dup2 makes copies without the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return base::Error(std::string("pipe: ") + std::strerror(errno));
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return base::Error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);

    std::vector<std::string> envStore;
    std::map<std::string, size_t> envIndex;
    for (char** e = environ; e && *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        // Remembers the slot of each name so that an extra variable replaces the inherited one
        // instead of standing beside it. With HOME=/root in slot 3, an extra HOME=/tmp overwrites
        // slot 3, and the plugin sees a single HOME.
        envIndex[kv.substr(0, eq)] = envStore.size();
        envStore.push_back(std::move(kv));
    }
    for (const auto& kv : extraEnv) {
        auto name = kv.substr(0, kv.find('='));
        if (auto it = envIndex.find(name); it != envIndex.end())
            envStore[it->second] = kv;
        else
            envStore.push_back(kv);
    }
    std::vector<char*> envp;
    // envp and argv point into the strings of envStore and argStore, so neither vector may change
    // from here until posix_spawn returns. The closing null pointer marks the end of each list.
    for (auto& s : envStore) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore;
    argStore.push_back(path);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStore) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
    // The parent gives up its write ends whether or not the spawn worked. While it held them, read
    // would never report end of file and the loop below would not finish.
    posix_spawn_file_actions_destroy(&fa);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        // posix_spawn returns the error number instead of setting errno, hence rc here.
        return base::Error("exec: run " + path + ": " + base::toLower(std::strerror(rc)));
    }

    ProcessOutput po;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    bool canceled = false;
    char buf[8192];
    // Both pipes are drained together: reading one to its end first could deadlock with a plugin
    // blocked on the other, full pipe. The loop ends when both reach end of file or ctx is done.
    while (open > 0) {
        if (ctx.done()) {
            canceled = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // The 100 ms wait bounds how long a cancelled or expired ctx goes unnoticed while the
        // plugin is silent.
        int n = ::poll(fds, 2, 100);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts as readable because a pipe closed with nothing left in it may report
            // that alone, and only the read returning 0 closes our end.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            if (r > 0) {
                (i == 0 ? po.out : po.err).append(buf, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, so a finished pipe stays in its slot and
                // index i keeps meaning stdout or stderr.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    // Reaps the child on the cancelled path as well, where SIGKILL was just sent, so no zombie
    // remains. A signal that interrupts the wait only restarts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (canceled) return *ctx.err();
    // Death by signal is mapped as shells do it: SIGTERM, 15, gives 143. It is therefore nonzero
    // and execCredential treats it as a failed run.
    po.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return po;
}

// Accepts a reply only if its kind is ExecCredential and its apiVersion equals the configured one
// exactly. Members of the wrong type read as empty strings and so fail the same checks as missing
// ones.
base::Result<ExecCredential> decodeCredential(const std::string& out, const ExecConfig& ec) {
    auto parsed = base::parseJson(out);
    if (!parsed || !parsed->is_object())
        return base::Error("exec: decoding stdout: " +
                           (parsed ? std::string("not an object") : parsed.error().text()));
    const auto& obj = parsed->get_object();
    std::string apiVersion, kind;
    if (auto* v = obj.if_contains("apiVersion"); v && v->is_string()) apiVersion = v->get_string();
    if (auto* v = obj.if_contains("kind"); v && v->is_string()) kind = v->get_string();
    if (kind != "ExecCredential")
        return base::Error("exec: decoding stdout: kind " + base::quote(kind) +
                           " is not ExecCredential");
    if (apiVersion != ec.apiVersion)
        return base::Error("exec plugin is configured to use API version " + ec.apiVersion +
                           ", plugin returned version " + apiVersion);
    const auto* status = obj.if_contains("status");
    if (status == nullptr || !status->is_object())
        return base::Error("exec plugin didn't return a status field");
    const auto& st = status->get_object();
    auto str = [&](std::string_view k) -> std::string {
        auto* v = st.if_contains(k);
        return v && v->is_string() ? std::string(v->get_string()) : std::string();
    };
    ExecCredential cred;
    cred.token = str("token");
    cred.certData = str("clientCertificateData");
    cred.keyData = str("clientKeyData");
    if (cred.token.empty() && (cred.certData.empty() || cred.keyData.empty()))
        return base::Error("exec plugin didn't return a token or cert/key pair");
    // Catches what the check above lets through: a token accompanied by a certificate without its
    // key, or the reverse.
    if (cred.certData.empty() != cred.keyData.empty())
        return base::Error("exec plugin returned only one of client certificate and key");
    std::string exp = str("expirationTimestamp");
    if (!exp.empty()) {
        auto when = base::parseRFC3339Seconds(exp);
        if (!when) return base::Error("exec: invalid expirationTimestamp " + base::quote(exp));
        // Without a timestamp expiry stays unset, and the cached credential is then used until a
        // refresh is asked for.
        cred.expiry = *when;
    }
    return cred;
}

std::string cacheKey(const RestConfig& cfg) {
    const ExecConfig& ec = *cfg.exec;
    // Written as a JSON array, the parts keep their boundaries: the single argument "a b" and the
    // two arguments "a" and "b" give different keys.
    json::array key{ec.apiVersion, ec.command, ec.baseDir};
    for (const auto& a : ec.args) key.emplace_back(a);
    for (const auto& [n, v] : ec.env) key.emplace_back(n + "=" + v);
    // The host and cluster config matter only when the plugin is told of them; otherwise
    // configurations for different hosts with the same command, arguments and environment share
    // one credential.
    if (ec.provideClusterInfo) {
        key.emplace_back(cfg.host);
        key.emplace_back(base::writeJson(ec.clusterConfig));
    }
    return base::writeJson(key);
}

std::mutex g_mu;  // guards the cache and serialises plugin runs, so a burst of calls runs it once
// Hold g_mu for as long as the returned reference or an iterator into it is used.
std::map<std::string, ExecCredential>& cache() {
    static std::map<std::string, ExecCredential> c;
    return c;
}

}  // namespace

// A command containing a slash is never searched for: it is taken as absolute or relative to
// baseDir. A bare name is tried in the PATH directories in order, then in the fixed extra ones,
// and the first executable file wins.
std::optional<std::string> findExecutable(const std::string& command, const std::string& baseDir) {
    if (command.find('/') != std::string::npos) {
        std::string p = command.front() == '/' ? command : base::joinPath({baseDir, command});
        if (isExecutableFile(p)) return p;
        return std::nullopt;
    }
    std::vector<std::string> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (true) {
            auto colon = rest.find(':');
            std::string_view d = rest.substr(0, colon);
            // An empty PATH element means the current directory, so "/a::/b" yields /a, . and /b.
            dirs.emplace_back(d.empty() ? "." : d);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    dirs.emplace_back("/usr/local/bin");
    dirs.emplace_back("/opt/homebrew/bin");
    if (auto home = base::homeDir()) dirs.push_back(base::joinPath({*home, ".local/bin"}));
    for (const auto& d : dirs) {
        std::string p = d + "/" + command;
        if (isExecutableFile(p)) return p;
    }
    return std::nullopt;
}

base::Result<ExecCredential> execCredential(const base::Context& ctx, const RestConfig& cfg,
                                            bool refresh) {
    if (!cfg.exec) return base::Error("exec: no exec plugin configured");
    const ExecConfig& ec = *cfg.exec;
    const std::string key = cacheKey(cfg);
    std::lock_guard lock(g_mu);
    auto& c = cache();
    if (auto it = c.find(key); it != c.end()) {
        // Now is floored to whole seconds and compared with <=, so a credential expiring at
        // 12:00:00 is already expired at 12:00:00.0, not a second later.
        bool expired =
            it->second.expiry && *it->second.expiry <= std::chrono::floor<std::chrono::seconds>(
                                                           std::chrono::system_clock::now());
        if (!refresh && !expired) return it->second;
        c.erase(it);
    }
    if (ec.interactiveMode == "Always")
        return base::Error("exec plugin cannot run: it requires interactive mode");
    auto path = findExecutable(ec.command, ec.baseDir);
    if (!path) {
        std::string msg = "exec: executable " + ec.command + " not found";
        if (!ec.installHint.empty()) msg += "\n\n" + ec.installHint;
        return base::Error(msg);
    }
    std::vector<std::string> env;
    for (const auto& [n, v] : ec.env) env.push_back(n + "=" + v);
    env.push_back("KUBERNETES_EXEC_INFO=" + execInfo(cfg));
    // The plugin may wait for an interactive login, but not for good. Its limit is its own,
    // not what is left of the action's budget; a cancelled call still ends it.
    const auto limit = timeLimits().credentialPlugin;
    auto [runCtx, stop] = base::withTimeout(base::withoutDeadline(ctx), limit);
    auto run = runProcess(runCtx, *path, ec.args, env);
    // Read before stop() so that ending the context cannot affect the answer. It separates the
    // plugin's own time limit, reported below with the command and the limit, from a cancellation
    // by the caller, whose error is passed on unchanged.
    const bool timedOut = runCtx.done() && runCtx.err()->is(base::ErrorKind::DeadlineExceeded);
    stop();
    if (!run && timedOut)
        return base::Error("exec: executable " + ec.command + " did not finish within " +
                               base::formatDuration(limit),
                           base::ErrorKind::DeadlineExceeded);
    if (!run) return run.error();
    if (run->exitCode != 0) {
        std::string msg = "exec: executable " + ec.command + " failed with exit code " +
                          std::to_string(run->exitCode);
        auto stderrText = base::trimSpace(run->err);
        if (!stderrText.empty()) msg += ": " + std::string(stderrText);
        return base::Error(msg);
    }
    auto cred = decodeCredential(run->out, ec);
    if (!cred) return cred.error();
    c[key] = *cred;
    return cred;
}

}  // namespace kubeclient
