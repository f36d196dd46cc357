// What the benchmarks share: kubectl runs timed as a child process, and a test API server in a
// process of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fixtures {
class KubeApiServer;
}

namespace bench {

inline constexpr const char* kKubectl = "/usr/bin/kubectl";

// KubectlRun is one finished kubectl: its wall time from spawn to exit, its peak memory and
// the lines it printed.
struct KubectlRun {
    bool ok = false;  // exit status 0
    double seconds = 0;
    long maxRssKiB = 0;
    long lines = 0;
};

// runKubectl runs kubectl with --kubeconfig, --cache-dir home/cache and args, HOME set to home
// and no KUBECONFIG, standard output counted in lines and standard error discarded. No shell.
KubectlRun runKubectl(const std::string& home, const std::string& kubeconfig,
                      const std::vector<std::string>& args);

// startServerProcess forks a test API server without default objects, seeded by seed, before
// this process has any thread, and writes its kubeconfig to dir/kubeconfig. It serves until the
// returned pipe end is closed; -1 when it did not start.
int startServerProcess(const std::string& dir,
                       const std::function<void(fixtures::KubeApiServer&)>& seed);

}  // namespace bench
