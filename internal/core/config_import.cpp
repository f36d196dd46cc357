// The journaled configuration import and its roll-back at start.
#include "core/config_import.h"

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/json.h"
#include "base/pathutil.h"
#include "base/regular_file.h"
#include "base/textfmt.h"
#include "core/audit_presets.h"
#include "core/config.h"

namespace core {
namespace {

std::string backupPath(const std::string& target) {
    return target + ".import-old";
}

std::string journalPath(const std::string& configDir) {
    return base::joinPath({configDir, kImportJournalName});
}

bool isMemberName(std::string_view name) {
    for (auto n : kConfigMembers)
        if (n == name) return true;
    return false;
}

}  // namespace

base::Result<ConfigImport> ConfigImport::begin(const std::string& configDir,
                                               std::vector<ImportMember> members) {
    ConfigImport imp;
    imp.m_journal = journalPath(configDir);
    imp.m_members = std::move(members);
    auto fail = [&imp](const std::string& name, const base::Error& err) -> base::Error {
        imp.removeBackups();
        return base::Error::wrap("write " + name + ": ", err);
    };
    for (const auto& m : imp.m_members) {
        if (auto st = base::makeDirAll(base::dirOf(m.target)); !st) return fail(m.name, st.error());
        Entry e{m.name, m.target, ""};
        struct stat st {};
        // A directory in the way cannot be kept aside; its replacement reports the real cause.
        const bool isDir = ::lstat(m.target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!isDir) {
            auto kept = base::linkOrCopy(m.target, backupPath(m.target));
            if (!kept) return fail(m.name, kept.error());
            if (*kept) e.backup = backupPath(m.target);
        }
        imp.m_entries.push_back(std::move(e));
    }

    base::json::array list;
    for (const auto& e : imp.m_entries)
        list.push_back(
            base::json::object{{"name", e.name}, {"target", e.target}, {"backup", e.backup}});
    const std::string text = base::writeJson(base::json::object{{"members", std::move(list)}});
    if (auto st = base::writeFileAtomic(imp.m_journal, text, 0600); !st)
        return fail(kImportJournalName, st.error());
    return imp;
}

base::Status ConfigImport::replaceNext() {
    const ImportMember& m = m_members[m_next];
    if (auto st = base::writeFileAtomic(m.target, m.data, 0600); !st)
        return base::Error::wrap("write " + m.name + ": ", st.error());
    ++m_next;
    return base::ok();
}

base::Status ConfigImport::commit() {
    // The journal's removal is the moment the new set stands; the backups go after it.
    if (::unlink(m_journal.c_str()) != 0 && errno != ENOENT)
        return base::osError("remove", m_journal, errno);
    base::syncDir(base::dirOf(m_journal));
    removeBackups();
    return base::ok();
}

std::string ConfigImport::rollBack() {
    std::string restored, failed;
    bool whole = true;
    for (std::size_t i = m_entries.size(); i-- > 0;) {
        const bool back = putBack(m_entries[i]).ok();
        whole = whole && back;
        if (i >= m_next) continue;  // never replaced: nothing to report
        std::string& list = back ? restored : failed;
        list.insert(0, list.empty() ? m_entries[i].name : m_entries[i].name + ", ");
    }
    if (whole) {
        ::unlink(m_journal.c_str());
        base::syncDir(base::dirOf(m_journal));
    }
    std::string out;
    if (!restored.empty()) out += "; restored " + restored;
    if (!failed.empty()) out += "; could not restore " + failed;
    return out;
}

// putBack returns one member to its state before the import; done twice it changes nothing.
base::Status ConfigImport::putBack(const Entry& e) {
    struct stat t {};
    const bool hasTarget = ::lstat(e.target.c_str(), &t) == 0;
    if (e.backup.empty()) {
        if (!hasTarget || S_ISDIR(t.st_mode)) return base::ok();
        if (::unlink(e.target.c_str()) != 0 && errno != ENOENT)
            return base::osError("remove", e.target, errno);
        base::syncDir(base::dirOf(e.target));
        return base::ok();
    }
    struct stat b {};
    if (::lstat(e.backup.c_str(), &b) != 0) {
        // Gone with a journal still there: an earlier roll-back already renamed it back.
        if (errno == ENOENT) return base::ok();
        return base::osError("stat", e.backup, errno);
    }
    // Not replaced yet: the backup is a second name of the old file itself (rename would then
    // do nothing and leave both names).
    if (hasTarget && t.st_dev == b.st_dev && t.st_ino == b.st_ino) {
        ::unlink(e.backup.c_str());
        return base::ok();
    }
    if (::rename(e.backup.c_str(), e.target.c_str()) != 0)
        return base::osError("rename", e.backup, errno);
    base::syncDir(base::dirOf(e.target));
    return base::ok();
}

void ConfigImport::removeBackups() const {
    for (const auto& e : m_entries)
        if (!e.backup.empty()) ::unlink(e.backup.c_str());
}

namespace {

constexpr std::string_view kDamagedMark = ".damaged-";

// isSymlink reports whether path is a symbolic link itself.
bool isSymlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// defaultSessionPath is where the desktop keeps its session without XDG_CONFIG_HOME.
std::string defaultSessionPath() {
    auto home = base::homeDir();
    return home ? base::joinPath({*home, ".config", "tavelund", "session.json"}) : "";
}

// sessionPlaces are the places of this installation's session file a start can know of: this
// start's, the one without XDG_CONFIG_HOME, and the configuration directory's own.
std::vector<std::string> sessionPlaces(const std::string& configDir,
                                       const std::string& sessionPath) {
    std::vector<std::string> out = {importTarget(configDir, sessionPath, "session.json"),
                                    base::joinPath({configDir, "session.json"})};
    if (auto d = defaultSessionPath(); !d.empty()) out.push_back(d);
    return out;
}

// isSessionLocation reports whether path has the shape of the session file under some
// XDG_CONFIG_HOME: an absolute clean "<dir>/tavelund/session.json".
bool isSessionLocation(const std::string& path) {
    return path.starts_with('/') && base::cleanPath(path) == path &&
           path.ends_with("/tavelund/session.json");
}

// ownTarget returns the file a roll-back may act on for a journal's member `name` naming
// target: that member's file in configDir, by name whatever the start's environment, and the
// session file wherever this installation keeps it. Nothing for any other file.
std::optional<std::string> ownTarget(std::string_view name, const std::string& target,
                                     const std::string& configDir, const std::string& sessionPath) {
    if (name != "session.json") {
        const std::string own = importTarget(configDir, sessionPath, name);
        if (target == own || base::sameEntry(target, own)) return own;
        return std::nullopt;
    }
    for (const auto& own : sessionPlaces(configDir, sessionPath))
        if (target == own || base::sameEntry(target, own)) return own;
    // A start under another XDG_CONFIG_HOME than this one's wrote it there.
    if (isSessionLocation(target)) return target;
    return std::nullopt;
}

// decodeJournal returns the journal's entries, each naming a member's own file and its own
// backup as begin writes them; anything else is an error saying why.
base::Result<std::vector<ConfigImport::Entry>> decodeJournal(std::string_view text,
                                                             const std::string& configDir,
                                                             const std::string& sessionPath) {
    auto parsed = base::parseJson(text);
    if (!parsed) return parsed.error();
    const base::Error bad("not an import journal");
    const auto* obj = parsed->if_object();
    const auto* members = obj ? obj->if_contains("members") : nullptr;
    if (!members || !members->is_array()) return bad;
    std::vector<ConfigImport::Entry> entries;
    for (const auto& v : members->as_array()) {
        const auto* m = v.if_object();
        auto field = [m](const char* key) -> const base::json::string* {
            const auto* f = m ? m->if_contains(key) : nullptr;
            return f ? f->if_string() : nullptr;
        };
        const auto *name = field("name"), *target = field("target"), *backup = field("backup");
        if (!name || !target || !backup) return bad;
        ConfigImport::Entry e{std::string(*name), std::string(*target), std::string(*backup)};
        if (!isMemberName(e.name)) return base::Error("names no member: " + base::quote(e.name));
        // Only the member's own file and its own backup: a roll-back unlinks and renames them.
        auto own = ownTarget(e.name, e.target, configDir, sessionPath);
        if (!own || (!e.backup.empty() && e.backup != backupPath(e.target)))
            return base::Error("member " + base::quote(e.name) + " names another file");
        e.target = *own;
        if (!e.backup.empty()) e.backup = backupPath(*own);
        // A link would carry the rename or the removal to a file elsewhere.
        if (isSymlink(e.target) || (!e.backup.empty() && isSymlink(e.backup)))
            return base::Error("member " + base::quote(e.name) + " is a symbolic link");
        entries.push_back(std::move(e));
    }
    return entries;
}

// removeUnnamedBackups removes the members' backups, which no journal names once the journal
// is gone, in every place a member can have.
void removeUnnamedBackups(const std::string& configDir, const std::string& sessionPath) {
    std::vector<std::string> targets = sessionPlaces(configDir, sessionPath);
    for (auto name : kConfigMembers)
        if (name != "session.json") targets.push_back(importTarget(configDir, sessionPath, name));
    for (const auto& target : targets) {
        const std::string backup = backupPath(target);
        struct stat st {};
        if (::lstat(backup.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (::unlink(backup.c_str()) == 0) base::syncDir(base::dirOf(backup));
    }
}

}  // namespace

std::string importTarget(const std::string& configDir, const std::string& sessionPath,
                         std::string_view name) {
    if (name == "session.json" && !sessionPath.empty()) return sessionPath;
    if (name == "audit-presets.json") return auditPresetsPath(configDir);
    return base::joinPath({configDir, name});
}

base::Result<std::string> rollBackInterruptedImport(const std::string& configDir,
                                                    const std::string& sessionPath) {
    const std::string path = journalPath(configDir);
    auto fail = [](const base::Error& err) {
        return base::Error::wrap("roll back interrupted import: ", err);
    };
    // Bounded and never waiting: a FIFO or a device at the journal's name must not hold the start.
    // A link is not followed: it would be obeyed as a journal of this folder.
    auto text = isSymlink(path) ? base::Result<std::string>(base::Error("a symbolic link"))
                                : base::readRegularFile(path, kImportJournalLimit);
    if (!text && text.error().is(base::ErrorKind::NotFound)) {
        removeUnnamedBackups(configDir, sessionPath);
        return std::string();
    }
    auto entries = text ? decodeJournal(*text, configDir, sessionPath)
                        : base::Result<std::vector<ConfigImport::Entry>>(text.error());
    if (!entries) {
        // What it names cannot be trusted: it goes aside whole, and every file stays as it is.
        auto aside = base::moveAside(path, kDamagedMark);
        if (!aside) return fail(aside.error());
        base::pruneMovedAside(path, kDamagedMark, kDamagedFilesKept);
        return "import journal could not be used (" + entries.error().text() +
               "); no file was changed, the journal was moved to " + *aside;
    }
    for (auto it = entries->rbegin(); it != entries->rend(); ++it)
        if (auto st = ConfigImport::putBack(*it); !st) return fail(st.error());
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail(base::osError("remove", path, errno));
    base::syncDir(configDir);
    removeUnnamedBackups(configDir, sessionPath);
    return std::string();
}

void pruneDamagedFiles(const std::string& configDir, const std::string& sessionPath) {
    base::pruneMovedAside(journalPath(configDir), kDamagedMark, kDamagedFilesKept);
    for (const auto& place : sessionPlaces(configDir, sessionPath))
        base::pruneMovedAside(place, kDamagedMark, kDamagedFilesKept);
}

}  // namespace core
