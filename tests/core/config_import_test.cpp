// Tests of the journaled import: a crash at any point leaves the whole old or the whole new set.
#include "core/config_import.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fileutil.h"
#include "base/pathutil.h"
#include "core/app.h"
#include "core/config.h"
#include "fixtures/tempdir.h"
#include "fixtures/watched_fifo.h"

namespace {

using Files = std::map<std::string, std::string>;

// Snapshot is every file below the roots with its bytes (a directory as "<dir>", a FIFO as
// "<fifo>"), so a leftover backup, journal or temporary shows as well as a changed member. The
// instance lock, which every start holds, is left out.
Files snapshot(const std::vector<std::string>& roots) {
    Files out;
    for (const auto& root : roots)
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            if (e.path().filename() == core::kInstanceLockName) continue;
            out[e.path().string()] = e.is_directory() ? "<dir>"
                                     : e.is_fifo()    ? "<fifo>"
                                                      : base::readFile(e.path().string()).value();
        }
    return out;
}

struct ImportDirs {
    fixtures::TempDir cfg, shell;
    std::string session = shell.path() + "/tavelund/session.json";

    std::vector<core::ImportMember> members(const std::string& tag) const {
        return {{"clusters.json", cfg.file("clusters.json"), tag + " clusters"},
                {"audit.log", cfg.file("audit.log"), tag + " log\n"},
                {"session.json", session, "{\"" + tag + "\": 1}"},
                {"audit-presets.json", cfg.file("audit-presets.json"), "{\"" + tag + "\": {}}"}};
    }
    void write(const std::vector<core::ImportMember>& set) const {
        for (const auto& m : set) {
            ASSERT_TRUE(base::makeDirAll(base::dirOf(m.target)).ok());
            ASSERT_TRUE(base::writeFileAtomic(m.target, m.data).ok());
        }
    }
    Files files() const { return snapshot({cfg.path(), shell.path()}); }
    // open opens the configuration directory as a start does.
    base::Status open() const {
        return base::statusOf(core::NewApp(core::Config{cfg.path(), session}));
    }
};

// A crash between two member replacements used to leave members of two bundles side by side.
TEST(ConfigImportJournal, OpenAfterACrashPutsTheWholeOldSetBack) {
    for (const bool withOld : {true, false}) {
        for (size_t k = 0; k <= 4; ++k) {
            SCOPED_TRACE(std::string(withOld ? "old files, " : "no old files, ") +
                         "stopped after member " + std::to_string(k));
            ImportDirs s;
            if (withOld) s.write(s.members("old"));
            ASSERT_TRUE(base::makeDirAll(base::dirOf(s.session)).ok());
            const Files before = s.files();
            {
                auto imp = core::ConfigImport::begin(s.cfg.path(), s.members("new"));
                ASSERT_TRUE(imp.ok()) << imp.error().text();
                for (size_t i = 0; i < k; ++i) ASSERT_TRUE(imp->replaceNext().ok());
                // Dropped without commit or roll-back, as a killed process leaves it.
            }
            ASSERT_TRUE(base::fileExists(s.cfg.file(core::kImportJournalName)));
            ASSERT_TRUE(s.open().ok());
            EXPECT_EQ(s.files(), before);
        }
    }
}

TEST(ConfigImportJournal, CommitLeavesTheNewSetAndNothingElse) {
    ImportDirs s;
    s.write(s.members("old"));
    auto imp = core::ConfigImport::begin(s.cfg.path(), s.members("new"));
    ASSERT_TRUE(imp.ok());
    while (!imp->finished()) ASSERT_TRUE(imp->replaceNext().ok());
    ASSERT_TRUE(imp->commit().ok());
    ASSERT_TRUE(s.open().ok());
    Files want;
    for (const auto& m : s.members("new")) want[m.target] = m.data;
    Files got = s.files();
    std::erase_if(got, [](const auto& f) { return f.second == "<dir>"; });
    EXPECT_EQ(got, want) << "no journal, backup or temporary stays";
}

TEST(ConfigImportJournal, ARollBackCutShortIsFinishedAtOpen) {
    ImportDirs s;
    s.write(s.members("old"));
    const Files before = s.files();
    {
        auto imp = core::ConfigImport::begin(s.cfg.path(), s.members("new"));
        ASSERT_TRUE(imp.ok());
        while (!imp->finished()) ASSERT_TRUE(imp->replaceNext().ok());
    }
    // The first roll-back got as far as one member before it, too, was killed.
    const std::string log = s.cfg.file("audit.log");
    ASSERT_EQ(std::rename((log + ".import-old").c_str(), log.c_str()), 0);
    ASSERT_TRUE(s.open().ok());
    EXPECT_EQ(s.files(), before);
}

// A journal was trusted when its target merely ended with a member's name: a roll-back then
// unlinked or replaced files of other folders, and a journal that did not decode stopped every
// start.
TEST(ConfigImportJournal, AJournalThatNamesOtherFilesIsMovedAsideAndTouchesNothing) {
    const struct {
        const char* name;
        std::string journal;  // "@": the configuration directory; "%": another folder
        bool fifo = false;
    } cases[] = {
        {"not JSON", "{\"members\": ["},
        {"no member list", "{}"},
        {"a file that is no member",
         R"({"members":[{"name":"victim","target":"@/victim","backup":""}]})"},
        {"a member under another name",
         R"({"members":[{"name":"audit.log","target":"@/victim","backup":""}]})"},
        {"a backup that is not the member's",
         R"({"members":[{"name":"audit.log","target":"@/audit.log","backup":"@/victim"}]})"},
        {"another folder's member",
         R"({"members":[{"name":"clusters.json","target":"%/clusters.json","backup":""}]})"},
        {"another folder's member and its backup",
         R"({"members":[{"name":"clusters.json","target":"%/clusters.json",)"
         R"("backup":"%/clusters.json.import-old"}]})"},
        {"a way out through ..",
         R"({"members":[{"name":"clusters.json","target":"@/../%%/clusters.json","backup":""}]})"},
        {"a session file that is not this one",
         R"({"members":[{"name":"session.json","target":"%/session.json","backup":""}]})"},
        {"a sound entry beside a foreign one",
         R"({"members":[{"name":"audit.log","target":"@/audit.log","backup":"@/audit.log.import-old"},)"
         R"({"name":"clusters.json","target":"%/clusters.json","backup":""}]})"},
        {"a FIFO", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportDirs s;
        fixtures::TempDir other;
        s.cfg.write("victim", "keep");
        s.cfg.write("audit.log", "log");
        s.cfg.write("audit.log.import-old", "older log");
        other.write("clusters.json", "other folder's profiles");
        other.write("clusters.json.import-old", "other folder's backup");
        other.write("session.json", "other folder's session");
        std::string text = c.journal;
        auto put = [&text](const std::string& mark, const std::string& with) {
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, mark.size(), with);
        };
        put("%%", std::filesystem::path(other.path()).filename().string());
        put("@", s.cfg.path());
        put("%", other.path());
        const std::string journal = s.cfg.file(core::kImportJournalName);
        std::optional<fixtures::WatchedFifo> fifo;
        if (c.fifo) {
            fifo.emplace(journal);
            ASSERT_TRUE(fifo->made());
        } else {
            s.cfg.write(core::kImportJournalName, text);
        }
        Files before = snapshot({s.cfg.path(), other.path()});
        before.erase(journal);

        auto app = core::NewApp(core::Config{s.cfg.path(), s.session});
        ASSERT_TRUE(app.ok()) << app.error().text();
        Files after = snapshot({s.cfg.path(), other.path()});
        std::string aside;
        for (const auto& [path, bytes] : after)
            if (path.starts_with(journal + ".damaged-")) aside = path;
        ASSERT_FALSE(aside.empty()) << "the journal is kept under a name that says so";
        if (!c.fifo) {
            EXPECT_EQ(after[aside], text);
        }
        after.erase(aside);
        EXPECT_EQ(after, before) << "no other file is touched";
        const std::string& notice = (*app)->StartNotice;
        EXPECT_EQ(notice.rfind("import journal could not be used (", 0), 0u) << notice;
        EXPECT_NE(notice.find("); no file was changed, the journal was moved to " + aside),
                  std::string::npos)
            << notice;
    }
}

// A kill between the backups and the journal left "*.import-old" files that nothing removed.
TEST(ConfigImportJournal, BackupsNoJournalNamesGoAtStart) {
    ImportDirs s;
    s.write(s.members("old"));
    for (const auto& m : s.members("old"))
        ASSERT_TRUE(base::writeFileAtomic(m.target + ".import-old", "stale " + m.name).ok());
    s.cfg.write("notes.import-old", "not a member's backup");
    ASSERT_TRUE(s.open().ok());
    for (const auto& m : s.members("old")) {
        SCOPED_TRACE(m.name);
        EXPECT_FALSE(base::fileExists(m.target + ".import-old"));
        EXPECT_EQ(base::readFile(m.target).value(), m.data);
    }
    EXPECT_TRUE(base::fileExists(s.cfg.file("notes.import-old")));

    // The start that moves a journal aside changes nothing; once it lies aside, the backups
    // stayed for good.
    s.cfg.write("audit.log.import-old", "older log");
    s.cfg.write(core::kImportJournalName, "{");
    ASSERT_TRUE(s.open().ok());
    EXPECT_EQ(base::readFile(s.cfg.file("audit.log.import-old")).value(), "older log");
    ASSERT_TRUE(s.open().ok());
    EXPECT_FALSE(base::fileExists(s.cfg.file("audit.log.import-old")));
}

// A crash under one XDG_CONFIG_HOME, then a start without it (a launcher against a terminal):
// the journal's session file was not this start's, so the journal was moved aside and the set
// stayed mixed, with its backups left for good.
TEST(ConfigImportJournal, ACrashUnderOneSessionPlaceRollsBackUnderAnother) {
    for (size_t replaced = 0; replaced <= 4; ++replaced) {
        SCOPED_TRACE("members replaced before the crash: " + std::to_string(replaced));
        ImportDirs s;
        fixtures::TempDir home;
        s.write(s.members("old"));
        const Files old = s.files();
        {
            auto imp = core::ConfigImport::begin(s.cfg.path(), s.members("new"));
            ASSERT_TRUE(imp.ok()) << imp.error().text();
            for (size_t i = 0; i < replaced; ++i) ASSERT_TRUE(imp->replaceNext().ok());
        }  // dropped unfinished, as a kill leaves it
        const std::string otherSession = home.file(".config/tavelund/session.json");
        auto app = core::NewApp(core::Config{s.cfg.path(), otherSession});
        ASSERT_TRUE(app.ok()) << app.error().text();
        EXPECT_EQ((*app)->StartNotice, "");
        EXPECT_EQ(s.files(), old) << "every member old, no journal, no backup";
        EXPECT_FALSE(base::fileExists(otherSession));
    }
}

// A journal that was a link to a file elsewhere was obeyed: it removed the folder's audit.log.
// A member that is a link would carry the rename or removal elsewhere as well.
TEST(ConfigImportJournal, LinksAreRefusedLikeForeignJournals) {
    const struct {
        const char* name;
        std::string linked;  // the folder's file that is a link to "elsewhere"
        std::string journal;
    } cases[] = {
        {"the journal", core::kImportJournalName, ""},
        {"a member's backup", "audit.log.import-old",
         R"({"members":[{"name":"audit.log","target":"@/audit.log","backup":"@/audit.log.import-old"}]})"},
        {"a member", "audit-presets.json",
         R"({"members":[{"name":"audit-presets.json","target":"@/audit-presets.json","backup":""}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportDirs s;
        fixtures::TempDir other;
        s.cfg.write("audit.log", "log");
        const std::string removesTheLog = R"({"members":[{"name":"audit.log","target":")" +
                                          s.cfg.file("audit.log") + R"(","backup":""}]})";
        other.write("elsewhere", c.journal.empty() ? removesTheLog : "elsewhere");
        ASSERT_EQ(::symlink(other.file("elsewhere").c_str(), s.cfg.file(c.linked).c_str()), 0);
        if (!c.journal.empty()) {
            std::string text = c.journal;
            for (size_t at; (at = text.find('@')) != std::string::npos;)
                text.replace(at, 1, s.cfg.path());
            s.cfg.write(core::kImportJournalName, text);
        }
        const Files outside = snapshot({other.path()});

        auto app = core::NewApp(core::Config{s.cfg.path(), s.session});
        ASSERT_TRUE(app.ok()) << app.error().text();
        EXPECT_EQ((*app)->StartNotice.rfind("import journal could not be used (", 0), 0u)
            << (*app)->StartNotice;
        EXPECT_FALSE(base::fileExists(s.cfg.file(core::kImportJournalName)));
        EXPECT_EQ(base::readFile(s.cfg.file("audit.log")).value(), "log");
        struct stat st {};
        EXPECT_EQ(::lstat(s.cfg.file(c.linked).c_str(), &st) == 0 && S_ISLNK(st.st_mode),
                  c.linked != core::kImportJournalName)
            << "a member's link stays where it was";
        EXPECT_EQ(snapshot({other.path()}), outside);
    }
}

// One damaged journal and one damaged session file were kept per damaged start, for good.
TEST(ConfigImportJournal, OnlyTheNewestDamagedFilesOfEachKindStay) {
    ImportDirs s;
    const std::string stamps[] = {"20261130T000000Z", "20261201T000000Z", "20261201T000000Z-2",
                                  "20261201T000000Z-10", "20261202T000000Z"};
    const std::string kinds[] = {s.cfg.file(core::kImportJournalName), s.session};
    ASSERT_TRUE(base::makeDirAll(base::dirOf(s.session)).ok());
    for (const auto& kind : kinds)
        for (const auto& stamp : stamps)
            ASSERT_TRUE(base::writeFileAtomic(kind + ".damaged-" + stamp, stamp).ok());
    ASSERT_TRUE(s.open().ok());
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind);
        for (const auto& stamp : stamps)
            EXPECT_EQ(base::fileExists(kind + ".damaged-" + stamp),
                      stamp != "20261130T000000Z" && stamp != "20261201T000000Z")
                << stamp;
    }
}

}  // namespace
