// tour-servers: the world the desktop tour runs in, for the real binary. It starts the seeded
// test API server and the test Talos server, installs the helm, argocd and hubble stand-ins,
// stores the "tour" profile through the application's own store in --config, and writes
// DIR/ready (the stand-ins' folder on its first line) once all is up. Runs until SIGTERM.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/app.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/talos_server/talos_server.h"
#include "fixtures/tour_fakes.h"

namespace {

int usage() {
    std::cerr << "usage: tour-servers --dir DIR --config CONFIG_DIR --source SOURCE_DIR\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir, configDir, sourceDir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--dir")
            dir = argv[i + 1];
        else if (a == "--config")
            configDir = argv[i + 1];
        else if (a == "--source")
            sourceDir = argv[i + 1];
        else
            return usage();
    }
    if (dir.empty() || configDir.empty() || sourceDir.empty() || argc % 2 == 0) return usage();

    // Only sigwait may see the stop signals, so block them before any server thread starts.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    fixtures::KubeServerOptions opts;
    opts.seedFiles = fixtures::tourSeedFiles(sourceDir);
    auto kube = fixtures::KubeApiServer::start(opts);
    if (!kube) {
        std::cerr << "tour-servers: the test API server did not start\n";
        return 1;
    }
    const std::string kubeconfig = kube->writeKubeconfig(dir + "/kubeconfig");

    fixtures::TalosTestServer talos;
    talos.setNode("127.0.0.1");
    const std::string talosconfig = dir + "/talosconfig";
    if (!(std::ofstream(talosconfig) << talos.talosconfig({"127.0.0.1"}))) {
        std::cerr << "tour-servers: cannot write " << talosconfig << "\n";
        return 1;
    }

    fixtures::FakePrograms fakes;
    fixtures::installTourFakes(fakes);

    auto app = core::NewApp(core::Config{configDir});
    if (!app) {
        std::cerr << "tour-servers: " << app.error().text() << "\n";
        return 1;
    }
    const core::ClusterProfile profile{"tour", "Tour cluster", "talos", kubeconfig, talosconfig, "",
                                       ""};
    if (auto st = (*app)->UpsertCluster(base::Context::background(), profile); !st) {
        std::cerr << "tour-servers: store the profile: " << st.error().text() << "\n";
        return 1;
    }
    app->reset();

    // Written last and whole, so a reader never sees half of it.
    const std::string ready = dir + "/ready";
    if (!(std::ofstream(ready + ".tmp") << fakes.dir() << "\n"
                                        << kube->url() << "\n") ||
        std::rename((ready + ".tmp").c_str(), ready.c_str()) != 0) {
        std::cerr << "tour-servers: cannot write " << ready << "\n";
        return 1;
    }
    std::cout << "serving " << kube->url() << " and Talos at " << talos.endpoint() << std::endl;
    int sig = 0;
    sigwait(&stop, &sig);
    return 0;
}
