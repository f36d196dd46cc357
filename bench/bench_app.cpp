// The App a benchmark of our views runs on.
#include "bench_app.h"

#include <cstdio>

#include "core/app.h"

namespace bench {

// Creates the App, stores the profile and only then selects it by the same id, "bench". A failure
// in either of the first two steps ends the function with nullptr, so callers must check the
// result before using it.
std::shared_ptr<core::App> benchApp(const std::string& configDir, const std::string& kubeconfig) {
    auto app = core::NewApp(core::Config{configDir});
    if (!app) {
        std::fprintf(stderr, "NewApp: %s\n", app.error().text().c_str());
        return nullptr;
    }
    if (auto st = (*app)->UpsertCluster(base::Context::background(),
                                        {"bench", "bench", "kubernetes", kubeconfig, "", "", ""});
        !st) {
        std::fprintf(stderr, "UpsertCluster: %s\n", st.error().text().c_str());
        return nullptr;
    }
    (*app)->SetActiveCluster("bench");
    return *app;
}

}  // namespace bench
