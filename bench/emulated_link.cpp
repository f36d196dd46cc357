// A kubeconfig that goes through an emulated link.
#include "emulated_link.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bench {

namespace {
// Both functions here treat a kubeconfig as plain text, not as parsed YAML: one reads the port
// after this loopback prefix, the other puts the same prefix with another port in place of the
// server address.
const std::string kLocal = "https://127.0.0.1:";
}

int serverPort(const std::string& kubeconfig) {
    std::ifstream in(kubeconfig);
    std::string line;
    // The first line that holds the prefix decides; atoi stops at the first character that is no
    // digit.
    while (std::getline(in, line))
        if (auto at = line.find(kLocal); at != std::string::npos)
            return std::atoi(line.c_str() + at + kLocal.size());
    return 0;
}

std::string kubeconfigThrough(const std::string& kubeconfig, int port, const std::string& name) {
    std::ifstream in(kubeconfig);
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    const std::string key = "server: ";
    const auto at = config.find(key);
    const auto end = config.find('\n', at);
    // Replaces only the first server value, up to its line end, so later clusters keep theirs.
    config.replace(at + key.size(), end - at - key.size(), kLocal + std::to_string(port));
    const std::string path = kubeconfig + "." + name;
    std::ofstream(path) << config;
    return path;
}

}  // namespace bench
