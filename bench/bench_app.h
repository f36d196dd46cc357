// The App a benchmark of our views runs on: a fresh configuration directory with one profile.
#pragma once

#include <memory>
#include <string>

namespace core {
class App;
}

namespace bench {

// benchApp creates an App on configDir holding the profile "bench" for kubeconfig and makes it
// the active cluster; nullptr after saying why on standard error.
std::shared_ptr<core::App> benchApp(const std::string& configDir, const std::string& kubeconfig);

}  // namespace bench
