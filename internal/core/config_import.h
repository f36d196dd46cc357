// The configuration import that a crash cannot leave half done: before the first member is
// replaced, a journal in the configuration directory names every member and its backup, and a
// start that finds the journal puts every member back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"

namespace core {

// kImportJournalName is the journal's file name inside the configuration directory.
inline constexpr const char* kImportJournalName = "import-journal.json";

// ImportMember is one file an import writes: its member name, its path and its new bytes.
struct ImportMember {
    std::string name, target, data;
};

// ConfigImport replaces a set of member files as one. Dropping it without commit or rollBack
// leaves the journal, as a crash would.
class ConfigImport final {
  public:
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
    struct Entry {
        std::string name, target, backup;  // backup "": there was no old file
    };
    friend base::Status rollBackInterruptedImport(const std::string& configDir);
    static base::Status putBack(const Entry& e);
    void removeBackups() const;

    std::string m_journal;
    std::vector<ImportMember> m_members;
    std::vector<Entry> m_entries;
    std::size_t m_next = 0;
};

// rollBackInterruptedImport finishes the roll-back of an import a crash interrupted: when
// configDir holds a journal, every member it names gets its old file back (or is removed when
// there was none), then the journal goes. Without a journal it does nothing. Fails with
// "roll back interrupted import: " and the cause; the journal then stays for the next try.
base::Status rollBackInterruptedImport(const std::string& configDir);

}  // namespace core
