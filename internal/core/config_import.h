// The configuration import that a crash cannot leave half done: before the first member is
// replaced, a journal in the configuration directory names every member and its backup, and a
// start that finds the journal puts every member back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace core {

// kImportJournalName is the journal's file name inside the configuration directory.
inline constexpr const char* kImportJournalName = "import-journal.json";

// kImportJournalLimit bounds the journal's read: four entries of two paths each.
inline constexpr std::size_t kImportJournalLimit = 64u << 10;

// importTarget returns the path member `name` has in the configuration directory: configDir
// joined with the name, "audit-presets.json" as auditPresetsPath gives it, and "session.json"
// at sessionPath (configDir's "session.json" when empty).
std::string importTarget(const std::string& configDir, const std::string& sessionPath,
                         std::string_view name);

// ImportMember is one file an import writes: its member name, its path and its new bytes.
struct ImportMember {
    std::string name, target, data;
};

// ConfigImport replaces a set of member files as one. Dropping it without commit or rollBack
// leaves the journal, as a crash would.
class ConfigImport final {
  public:
    // Entry is one member as the journal names it.
    struct Entry {
        std::string name, target, backup;  // backup "": there was no old file
    };

    // begin keeps each member's old file aside ("<target>.import-old", a hard link or a copy),
    // then writes the journal atomically. Fails with "write <name>: " and the cause; nothing is
    // replaced then and no backup stays.
    static base::Result<ConfigImport> begin(const std::string& configDir,
                                            std::vector<ImportMember> members);

    // finished reports whether every member has been written.
    bool finished() const { return m_next == m_members.size(); }
    // replaceNext writes the next member over its target (0600). Fails with "write <name>: "
    // and the cause; the target is then unchanged.
    base::Status replaceNext();
    // commit removes the journal, then the backups: the new set stands.
    base::Status commit();
    // rollBack puts every member back as it was and removes journal and backups; it returns
    // "; restored <names>" and "; could not restore <names>" for the members already replaced
    // (the journal stays while one could not be restored).
    std::string rollBack();

  private:
    friend base::Result<std::string> rollBackInterruptedImport(const std::string& configDir,
                                                               const std::string& sessionPath);
    static base::Status putBack(const Entry& e);
    void removeBackups() const;

    std::string m_journal;
    std::vector<ImportMember> m_members;
    std::vector<Entry> m_entries;
    std::size_t m_next = 0;
};

// rollBackInterruptedImport finishes the roll-back of an import a crash interrupted: when
// configDir holds a journal, every member it names gets its old file back (or is removed when
// there was none), then the journal goes. A journal entry counts only when its target is the
// member's own file (by name in configDir whatever this start's environment; the session file
// also wherever this installation keeps it, under any XDG_CONFIG_HOME) and its backup that
// plus ".import-old" (or empty). A journal that is a symbolic link, cannot be read or decoded,
// names any other file or a member that is a link is renamed to
// "import-journal.json.damaged-<UTC time>" and nothing else is touched; the returned text then
// says so and where it went (else it is empty). Backups that no journal names (a kill between
// the backups and the journal) are removed, in the start after one that moved a journal aside
// too. Fails with "roll back interrupted import: " and the cause when a named member cannot
// be put back or a damaged journal cannot be moved; the journal then stays for the next try.
base::Result<std::string> rollBackInterruptedImport(const std::string& configDir,
                                                    const std::string& sessionPath);

// kDamagedFilesKept is how many damaged journals, and damaged session files in each place, a
// start keeps: the newest, for a look at what went wrong.
inline constexpr std::size_t kDamagedFilesKept = 3;

// pruneDamagedFiles removes all but the newest kDamagedFilesKept damaged journals of configDir
// and damaged session files ("session.json.damaged-*") in each place the session can have.
void pruneDamagedFiles(const std::string& configDir, const std::string& sessionPath);

}  // namespace core
