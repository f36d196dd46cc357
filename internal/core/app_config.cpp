// App's configuration export and import: the four member files as named byte strings.
#include <string_view>
#include <vector>

#include "base/fileutil.h"
#include "base/pathutil.h"
#include "base/regular_file.h"
#include "core/app.h"
#include "core/audit_presets.h"
#include "core/audit_store.h"
#include "core/config_import.h"
#include "core/store_encrypted.h"
#include "core/store_key.h"

namespace core {
namespace {

std::string memberPath(const App& app, std::string_view name) {
    return importTarget(app.config().ConfigDir, app.SessionPath(), name);
}

// memberLimit bounds the read of one member for an export.
size_t memberLimit(std::string_view name) {
    if (name == "clusters.json") return kStoreFileLimit;
    if (name == "audit.log") return kAuditLogReadLimit;
    if (name == "session.json") return base::kSessionFileLimit;
    return kAuditPresetsLimit;
}

// foreignStore is the refusal of a bundle whose profiles this installation's key cannot open.
base::Error foreignStore() {
    return base::Error(
        "the bundle's profiles were sealed by another installation and cannot be read here; "
        "nothing was imported");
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
        auto data = base::readRegularFile(memberPath(*this, name), memberLimit(name));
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
    // before anything is written. Without a key of its own, this installation sealed nothing.
    if (auto it = members.find("clusters.json"); it != members.end()) {
        auto key = loadStoreKey(m_cfg.ConfigDir, false);
        if (!key && key.error().is(base::ErrorKind::NotFound)) return foreignStore();
        if (!key) return base::Error::wrap("write clusters.json: ", key.error());
        auto opened = openStoreFile(it->second, *key);
        if (!opened && opened.error().is(base::ErrorKind::Unauthorized)) return foreignStore();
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
    auto notice = rollBackInterruptedImport(m_cfg.ConfigDir, SessionPath());
    if (!notice) return notice.error();
    if (!notice->empty()) return base::Error(*notice);
    auto imp = ConfigImport::begin(m_cfg.ConfigDir, std::move(incoming));
    if (!imp) return imp.error();
    while (!imp->finished())
        if (auto st = imp->replaceNext(); !st)
            return base::Error::wrap("", st.error(), imp->rollBack());
    if (auto st = imp->commit(); !st) return base::Error::wrap("", st.error(), imp->rollBack());
    return base::ok();
}

}  // namespace core
