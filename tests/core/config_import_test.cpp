// Tests of the journaled import: a crash at any point leaves the whole old or the whole new set.
#include "core/config_import.h"

#include <cstdio>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "base/pathutil.h"
#include "core/app.h"
#include "fixtures/tempdir.h"

namespace {

using Files = std::map<std::string, std::string>;

// Snapshot is every file below the roots with its bytes (a directory as "<dir>"), so a
// leftover backup, journal or temporary shows as well as a changed member.
Files snapshot(const std::vector<std::string>& roots) {
    Files out;
    for (const auto& root : roots)
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            out[e.path().string()] =
                e.is_directory() ? "<dir>" : base::readFile(e.path().string()).value();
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
    base::Status open() const { return base::statusOf(core::NewApp(core::Config{cfg.path()})); }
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

TEST(ConfigImportJournal, ADamagedJournalNamesNoOtherFile) {
    const struct {
        const char* name;
        std::string journal;  // "@" stands for the configuration directory
    } cases[] = {
        {"not JSON", "{\"members\": ["},
        {"no member list", "{}"},
        {"a file that is no member",
         R"({"members":[{"name":"victim","target":"@/victim","backup":""}]})"},
        {"a member under another name",
         R"({"members":[{"name":"audit.log","target":"@/victim","backup":""}]})"},
        {"a backup that is not the member's",
         R"({"members":[{"name":"audit.log","target":"@/audit.log","backup":"@/victim"}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportDirs s;
        s.cfg.write("victim", "keep");
        s.cfg.write("audit.log", "log");
        std::string text = c.journal;
        for (size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, s.cfg.path());
        s.cfg.write(core::kImportJournalName, text);
        auto st = s.open();
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text().rfind("roll back interrupted import: ", 0), 0u)
            << st.error().text();
        EXPECT_EQ(base::readFile(s.cfg.file("victim")).value(), "keep");
        EXPECT_EQ(base::readFile(s.cfg.file("audit.log")).value(), "log");
        EXPECT_TRUE(base::fileExists(s.cfg.file(core::kImportJournalName)));
    }
}

}  // namespace
