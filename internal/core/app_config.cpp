// App's configuration export and import: the four member files as named byte strings.
#include <array>
#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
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

// makeDirs creates dir and its missing parents with mode 0700.
base::Status makeDirs(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return base::ok();
    const std::string parent = base::dirOf(dir);
    if (parent != dir && parent != "." && parent != "/") {
        if (auto st2 = makeDirs(parent); !st2) return st2;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return base::osError("mkdir", dir, errno);
    return base::ok();
}

// stageFile writes data, synced, to a new temporary file (mode 0600) beside target and
// returns its path.
base::Result<std::string> stageFile(const std::string& target, std::string_view data) {
    if (auto st = makeDirs(base::dirOf(target)); !st) return st.error();
    std::string tmp = target + ".import-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return base::osError("create", tmp, errno);
    auto fail = [&](base::Error e) -> base::Result<std::string> {
        ::close(fd);
        ::unlink(tmp.c_str());
        return e;
    };
    if (::fchmod(fd, 0600) != 0) return fail(base::osError("chmod", tmp, errno));
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(base::osError("write", tmp, errno));
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    if (::fsync(fd) != 0) return fail(base::osError("sync", tmp, errno));
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return base::osError("close", tmp, err);
    }
    return tmp;
}

void syncDir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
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

    struct Staged {
        std::string name, target, temp;
    };
    std::vector<Staged> staged;
    auto discard = [&](size_t from) {
        for (size_t i = from; i < staged.size(); ++i) ::unlink(staged[i].temp.c_str());
    };
    for (auto name : kMembers) {
        auto it = members.find(std::string(name));
        if (it == members.end()) continue;
        std::string target = memberPath(*this, name);
        auto tmp = stageFile(target, it->second);
        if (!tmp) {
            discard(0);
            return base::Error::wrap("write " + std::string(name) + ": ", tmp.error());
        }
        staged.push_back(Staged{std::string(name), std::move(target), std::move(*tmp)});
    }
    for (size_t i = 0; i < staged.size(); ++i) {
        if (::rename(staged[i].temp.c_str(), staged[i].target.c_str()) != 0) {
            const base::Error err = base::osError("rename", staged[i].target, errno);
            discard(i);
            return base::Error::wrap("write " + staged[i].name + ": ", err);
        }
    }
    for (const auto& s : staged) syncDir(base::dirOf(s.target));
    return base::ok();
}

}  // namespace core
