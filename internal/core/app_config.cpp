// App's configuration export and import: the four member files as named byte strings.
#include <string_view>
#include <vector>

#include "base/fileutil.h"
#include "base/pathutil.h"
#include "core/app.h"
#include "core/audit_presets.h"
#include "core/config_import.h"
#include "core/store_encrypted.h"
#include "core/store_key.h"

namespace core {
namespace {

std::string memberPath(const App& app, std::string_view name) {
    if (name == "session.json") return app.SessionPath();
    if (name == "audit-presets.json") return auditPresetsPath(app.config().ConfigDir);
    return base::joinPath({app.config().ConfigDir, name});
}

}  // namespace

void App::SetSessionPath(std::string path) {
    m_sessionPath = std::move(path);
    // Outside the configuration directory nothing else clears what a crash left of its writes.
    base::removeStaleTemporariesOf(m_sessionPath);
}

std::string App::SessionPath() const {
    if (!m_sessionPath.empty()) return m_sessionPath;
    return base::joinPath({m_cfg.ConfigDir, "session.json"});
}

base::Result<std::map<std::string, std::string>> App::ExportConfig() {
    std::map<std::string, std::string> out;
    for (auto name : kConfigMembers) {
        auto data = base::readFile(memberPath(*this, name));
        if (!data) {
            if (data.error().is(base::ErrorKind::NotFound)) continue;
            return base::Error::wrap("read " + std::string(name) + ": ", data.error());
        }
        out.emplace(std::string(name), std::move(*data));
    }
    return out;
}

base::Status App::ImportConfig(const std::map<std::string, std::string>& members) {
    // A store sealed under another key would lock the user out of every profile: refuse it
    // before anything is written.
    if (auto it = members.find("clusters.json"); it != members.end()) {
        auto key = loadStoreKey(m_cfg.ConfigDir, false);
        if (!key) return base::Error::wrap("write clusters.json: ", key.error());
        auto opened = openStoreFile(it->second, *key);
        if (!opened) return base::Error::wrap("write clusters.json: ", opened.error());
    }

    std::vector<ImportMember> incoming;
    for (auto name : kConfigMembers)
        if (auto it = members.find(std::string(name)); it != members.end())
            incoming.push_back({std::string(name), memberPath(*this, name), it->second});
    if (incoming.empty()) return base::ok();
    // Whatever the outcome, lists loaded before may be from servers the profiles no longer name.
    if (members.count("clusters.json") != 0) noteAllProfilesSaved();

    // A journal left by a crash names backups this import would reuse: finish that one first.
    if (auto st = rollBackInterruptedImport(m_cfg.ConfigDir); !st) return st;
    auto imp = ConfigImport::begin(m_cfg.ConfigDir, std::move(incoming));
    if (!imp) return imp.error();
    while (!imp->finished())
        if (auto st = imp->replaceNext(); !st)
            return base::Error::wrap("", st.error(), imp->rollBack());
    if (auto st = imp->commit(); !st) return base::Error::wrap("", st.error(), imp->rollBack());
    return base::ok();
}

}  // namespace core
