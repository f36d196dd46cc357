// NewApp: wires the configuration directory, stores, services and plugins together.
#include <cerrno>
#include <filesystem>

#include "core/app.h"
#include "core/fileutil.h"

namespace core {

namespace {
Status makeConfigDir(const std::string& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return ok();
    std::filesystem::create_directories(dir, ec);
    if (ec) return Error(ec.message());
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    if (ec) return Error(ec.message());
    return ok();
}
}  // namespace

Result<std::shared_ptr<App>> NewApp(const Config& cfg) {
    if (auto st = makeConfigDir(cfg.ConfigDir); !st)
        return Error::wrap("create config dir: ", st.error());
    auto app = std::make_shared<App>(cfg);
    return app;
}

}  // namespace core
