// What the benchmarks beside kubectl share: kubectl runs timed as a child process, and a test API
// server in a process of its own.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fixtures {
class KubeApiServer;
class TempDir;
}  // namespace fixtures

namespace bench {

inline constexpr const char* kKubectl = "/usr/bin/kubectl";

// cpuSeconds is the user and system time in ru.
double cpuSeconds(const ::rusage& ru);

// KubectlRun is one finished kubectl: its wall time from spawn to exit, the processor time it
// used (user and system, all threads), its peak memory and the lines it printed.
struct KubectlRun {
    bool ok = false;  // exit status 0
    double seconds = 0;
    double cpuSeconds = 0;
    long maxRssKiB = 0;
    long lines = 0;
};

// runKubectl runs kubectl with --kubeconfig, --cache-dir home/cache and args, HOME set to home
// and no KUBECONFIG, standard output counted in lines and standard error discarded. No shell.
KubectlRun runKubectl(const std::string& home, const std::string& kubeconfig,
                      const std::vector<std::string>& args);

// ServerBesideKubectl is what a comparison with kubectl runs on: a test API server without
// default objects in a process of its own and a temporary HOME holding its kubeconfig and
// kubectl's cache. Its end stops the server and waits for it.
class ServerBesideKubectl final {
  public:
    // start forks the server (call it before this process starts any thread), seeds it with
    // seed and returns it serving; nullptr after saying why on standard error: kubectl is not
    // installed and withoutKubectl is false (nothing to compare), or the server did not start.
    static std::unique_ptr<ServerBesideKubectl> start(
        const std::function<void(fixtures::KubeApiServer&)>& seed, bool withoutKubectl = false);
    ~ServerBesideKubectl();
    ServerBesideKubectl(const ServerBesideKubectl&) = delete;
    ServerBesideKubectl& operator=(const ServerBesideKubectl&) = delete;

    const std::string& home() const;
    const std::string& kubeconfig() const { return m_kubeconfig; }
    // kubectl runs kubectl with args on this server (runKubectl with home and kubeconfig).
    KubectlRun kubectl(const std::vector<std::string>& args) const;

  private:
    ServerBesideKubectl();
    std::unique_ptr<fixtures::TempDir> m_dir;
    std::string m_kubeconfig;
    int m_stopFd = -1;
    pid_t m_pid = -1;
};

// kubectlInstalled reports whether kKubectl can be run.
bool kubectlInstalled();

// exitStatusWithoutServer is what main returns when ServerBesideKubectl::start gave nullptr: 0
// when kubectl is not installed, 1 when the server did not start.
int exitStatusWithoutServer();

}  // namespace bench
