// App's configuration export and import: the four member files as named byte strings.
#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/pathutil.h"
#include "core/app.h"
#include "core/audit_presets.h"
#include "core/store_encrypted.h"
#include "core/store_key.h"

namespace core {
namespace {

constexpr std::array<std::string_view, 4> kMembers = {"clusters.json", "audit.log", "session.json",
                                                      "audit-presets.json"};

std::string memberPath(const App& app, std::string_view name) {
    if (name == "session.json") return app.SessionPath();
    if (name == "audit-presets.json") return auditPresetsPath(app.config().ConfigDir);
    return base::joinPath({app.config().ConfigDir, name});
}

// A member being replaced keeps a hard link to its old file under this name until the import
// is done, so a failure can put it back.
std::string backupPath(const std::string& target) {
    return target + ".import-old";
}

void syncDir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Replaced is one member written by an import: its target and whether an old file is kept.
struct Replaced {
    std::string name, target;
    bool hadOld = false;
};

// backUp links the old file of target (if any) aside; hadOld says whether there was one.
base::Status backUp(const std::string& target, bool& hadOld) {
    const std::string backup = backupPath(target);
    ::unlink(backup.c_str());  // left by an import a crash interrupted
    if (::link(target.c_str(), backup.c_str()) == 0) {
        hadOld = true;
        return base::ok();
    }
    const int err = errno;
    if (err == ENOENT) {
        hadOld = false;
        return base::ok();
    }
    return base::osError("link", target, err);
}

// restore puts the old files of done back (or removes a member that did not exist) and returns
// the text of what it restored and what it could not.
std::string restore(const std::vector<Replaced>& done) {
    std::string restored, failed;
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        const bool back = it->hadOld
                              ? ::rename(backupPath(it->target).c_str(), it->target.c_str()) == 0
                              : (::unlink(it->target.c_str()) == 0 || errno == ENOENT);
        std::string& list = back ? restored : failed;
        list.insert(0, list.empty() ? it->name : it->name + ", ");
        if (back) syncDir(base::dirOf(it->target));
    }
    std::string out;
    if (!restored.empty()) out += "; restored " + restored;
    if (!failed.empty()) out += "; could not restore " + failed;
    return out;
}

}  // namespace

void App::SetSessionPath(std::string path) {
    m_sessionPath = std::move(path);
}

std::string App::SessionPath() const {
    if (!m_sessionPath.empty()) return m_sessionPath;
    return base::joinPath({m_cfg.ConfigDir, "session.json"});
}

base::Result<std::map<std::string, std::string>> App::ExportConfig() {
    std::map<std::string, std::string> out;
    for (auto name : kMembers) {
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

    // Each member's old file is linked aside before the new one is renamed over it; on any
    // failure every member written so far gets its old file back.
    std::vector<Replaced> done;
    for (auto name : kMembers) {
        auto it = members.find(std::string(name));
        if (it == members.end()) continue;
        Replaced r{std::string(name), memberPath(*this, name)};
        base::Status st = base::makeDirAll(base::dirOf(r.target));
        if (st) st = backUp(r.target, r.hadOld);
        if (st) {
            done.push_back(r);
            st = base::writeFileAtomic(r.target, it->second, 0600);
        }
        if (!st) {
            const std::string restored = restore(done);
            return base::Error::wrap("write " + r.name + ": ", st.error(), restored);
        }
    }
    for (const auto& r : done)
        if (r.hadOld) ::unlink(backupPath(r.target).c_str());
    return base::ok();
}

}  // namespace core
