// What the benchmarks beside kubectl share: kubectl runs timed as a child process, and a test API
// server in a process of its own.
#include "kubectl_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"

// Runs kubectl as a measured child process and keeps a forked test API server alive for it to talk
// to. A run goes from spawn through draining its output to reaping, and the reaping supplies the
// exit status and resource usage. The server's lifetime hangs on two pipes: one byte on the first
// tells the parent that the server is ready, and end of file on the second tells the server to
// stop.
extern char** environ;

namespace bench {
namespace {

long countLines(int fd) {
    // Counts newline bytes, so a last line without one is not counted; a read error ends the count
    // just as end of file does.
    long n = 0;
    char buf[65536];
    ssize_t r;
    while ((r = ::read(fd, buf, sizeof buf)) > 0) n += std::count(buf, buf + r, '\n');
    return n;
}

}  // namespace

double cpuSeconds(const ::rusage& ru) {
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

KubectlRun runKubectl(const std::string& home, const std::string& kubeconfig,
                      const std::vector<std::string>& args) {
    KubectlRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    std::vector<std::string> all = {kKubectl, "--kubeconfig", kubeconfig, "--cache-dir",
                                    home + "/cache"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<std::string> env;
    // The inherited HOME and KUBECONFIG are dropped rather than followed by a second entry, since
    // a lookup may take the first of two duplicates.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.rfind("HOME=", 0) != 0 && v.rfind("KUBECONFIG=", 0) != 0) env.push_back(v);
    }
    env.push_back("HOME=" + home);
    std::vector<char*> argv, envp;
    // These pointers reach into the strings of all and env, so neither vector may change before
    // the spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kKubectl, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return run;
    }
    // Output is drained before the wait: a kubectl blocked on a full pipe would never exit. The
    // loop sees end of file only because the parent has closed its own write end.
    run.lines = countLines(out[0]);
    ::close(out[0]);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.maxRssKiB = ru.ru_maxrss;
    run.cpuSeconds = cpuSeconds(ru);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

ServerBesideKubectl::ServerBesideKubectl() : m_dir(std::make_unique<fixtures::TempDir>()) {}

ServerBesideKubectl::~ServerBesideKubectl() {
    // Closing comes first, as it ends the server's read loop; waiting first would hang.
    if (m_stopFd >= 0) ::close(m_stopFd);
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
}

const std::string& ServerBesideKubectl::home() const {
    return m_dir->path();
}

KubectlRun ServerBesideKubectl::kubectl(const std::vector<std::string>& args) const {
    return runKubectl(home(), m_kubeconfig, args);
}

std::unique_ptr<ServerBesideKubectl> ServerBesideKubectl::start(
    const std::function<void(fixtures::KubeApiServer&)>& seed, bool withoutKubectl) {
    if (!withoutKubectl && !kubectlInstalled()) {
        std::fprintf(stderr, "kubectl is not installed; nothing to compare\n");
        return nullptr;
    }
    std::unique_ptr<ServerBesideKubectl> s(new ServerBesideKubectl);
    s->m_kubeconfig = s->m_dir->file("kubeconfig");
    int ready[2], stop[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "could not start the test API server: no pipe\n");
        return nullptr;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(stop[1]);
        fixtures::KubeServerOptions opts;
        opts.seedDefaults = false;
        auto server = fixtures::KubeApiServer::start(opts);
        if (!server) ::_exit(1);
        seed(*server);
        // The kubeconfig is written before the ready byte, so it exists once start returns.
        server->writeKubeconfig(s->m_kubeconfig);
        char c = '1';
        (void)!::write(ready[1], &c, 1);
        while (::read(stop[0], &c, 1) > 0) {
        }
        // Destroyed by hand because _exit runs no destructors, which also keeps the child's copy
        // of s from removing the directory the parent still uses.
        server.reset();
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    // Stored before the outcome is known, so that on failure the destructor of s still reaps the
    // child.
    s->m_pid = pid;
    s->m_stopFd = stop[1];
    char c = 0;
    const bool started = pid > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (!started) {
        std::fprintf(stderr, "could not start the test API server\n");
        return nullptr;
    }
    return s;
}

bool kubectlInstalled() {
    return ::access(kKubectl, X_OK) == 0;
}

int exitStatusWithoutServer() {
    return kubectlInstalled() ? 1 : 0;
}

}  // namespace bench
