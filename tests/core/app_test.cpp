// Tests of NewApp, the profile and active-cluster operations of App, and the process entry.
#include "core/app.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "core/config_import.h"
#include "fixtures/entry_process.h"
#include "fixtures/file_checks.h"
#include "fixtures/tempdir.h"

namespace {

using base::Context;
using core::ClusterProfile;

using fixtures::entries;
using fixtures::modeOf;

// Opens an App on dir and returns null if that fails. The failure is recorded here with its text,
// but the test goes on, so a caller must ASSERT the pointer before using it.
std::shared_ptr<core::App> newApp(const std::string& dir) {
    auto app = core::NewApp(core::Config{dir});
    EXPECT_TRUE(app.ok()) << app.error().text();
    return app.ok() ? *app : nullptr;
}

TEST(NewApp, CreatesTheDirectoryAndItsParentsWithMode0700) {
    fixtures::TempDir tmp;
    // None of the three levels home, .config and tavelund exists yet, so the parents have to be
    // made as well.
    std::string dir = tmp.file("home/.config/tavelund");
    auto app = newApp(dir);
    ASSERT_TRUE(app);
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(tmp.file("home/.config")), 0700u);
    // The single entry is the instance lock checked on the next line. The stores and the audit log
    // appear only when something is written to them.
    EXPECT_EQ(entries(dir), 1u) << "no store, key or audit file before first use";
    EXPECT_TRUE(base::fileExists(dir + "/instance.lock"));
    EXPECT_EQ(app->config().ConfigDir, dir);
    EXPECT_TRUE(app->ClusterStore);
    EXPECT_TRUE(app->Credentials);
    EXPECT_TRUE(app->Audit);
    EXPECT_TRUE(app->Plugins);
    EXPECT_TRUE(app->Kube);
    EXPECT_TRUE(app->Talos);
    // A new App starts with no cluster selected, whatever profiles the directory may hold.
    EXPECT_EQ(app->GetActiveCluster(), "");
}

TEST(NewApp, LeavesAnExistingDirectoryAsItIs) {
    fixtures::TempDir tmp;
    std::string dir = tmp.file("cfg");
    // Writing this file also makes the cfg directory, which the chmod below needs.
    std::string kept = tmp.write("cfg/session.json", "{}");
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    // The returned App is dropped at the end of this statement. That matters because the directory
    // is opened again below, and a second App is refused while the first one is alive.
    ASSERT_TRUE(newApp(dir));
    // The mode 0700 is for directories NewApp makes itself; one that is already there keeps its
    // mode.
    EXPECT_EQ(modeOf(dir), 0755u);
    EXPECT_EQ(*base::readFile(kept), "{}");
    // A trailing slash names the same directory.
    ASSERT_TRUE(newApp(dir + "/"));
    EXPECT_EQ(modeOf(dir), 0755u);
}

// Temporaries of writes a crash cut short were never removed.
TEST(NewApp, RemovesStaleTemporariesOfItsDirectory) {
    fixtures::TempDir tmp;
    const std::string stale = tmp.write("cfg/clusters.json.tmp-Q1w2E3", "cut");
    const std::string other = tmp.write("cfg/notes.txt", "keep");
    // Both files get the same old modification time, so age cannot be what separates them: the one
    // with the .tmp- name goes and the ordinary one stays.
    struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(stale.c_str(), past), 0);
    ASSERT_EQ(::utimes(other.c_str(), past), 0);
    ASSERT_TRUE(newApp(tmp.file("cfg")));
    EXPECT_FALSE(base::fileExists(stale));
    EXPECT_TRUE(base::fileExists(other));
}

TEST(NewApp, FailsWhenAFileIsInTheWay) {
    fixtures::TempDir tmp;
    // The error names the path that blocks the creation, which is not always the directory asked
    // for: in the first row tavelund is requested but its parent "file" is reported.
    const struct {
        const char* name;
        std::string dir, blocked;
    } cases[] = {
        {"file as a parent", tmp.file("file/tavelund"), tmp.file("file")},
        {"file at the directory's place", tmp.file("file"), tmp.file("file")},
    };
    tmp.write("file", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = core::NewApp(core::Config{c.dir});
        ASSERT_FALSE(app.ok());
        EXPECT_EQ(app.error().text(),
                  "create config dir: mkdir " + c.blocked + ": not a directory");
    }
    // The file in the way must be left as it was, not replaced by a directory.
    EXPECT_EQ(*base::readFile(tmp.file("file")), "x");
}

// CwdAndHome runs a test in a temporary working directory and restores it and HOME afterwards.
class CwdAndHome : public ::testing::Test {
  protected:
    // The old values are saved before anything changes. An unset HOME leaves m_home empty, which
    // keeps it apart from a HOME set to the empty string.
    void SetUp() override {
        m_cwd = std::filesystem::current_path();
        if (const char* h = std::getenv("HOME")) m_home = h;
        std::filesystem::current_path(m_tmp.path());
    }
    // This runs even when an ASSERT ended the test early. The working directory is left here,
    // before m_tmp is destroyed.
    void TearDown() override {
        std::filesystem::current_path(m_cwd);
        if (m_home)
            ::setenv("HOME", m_home->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    fixtures::TempDir m_tmp;

  private:
    std::filesystem::path m_cwd;
    std::optional<std::string> m_home;
};

TEST_F(CwdAndHome, DefaultConfigFollowsHome) {
    ::setenv("HOME", "/home/op//", 1);
    // The trailing slashes of HOME collapse: "/home/op//" gives "/home/op/.config/tavelund".
    EXPECT_EQ(core::DefaultConfig().ConfigDir, "/home/op/.config/tavelund");
    ::unsetenv("HOME");
    // With HOME unset the result is a relative path, not an error.
    EXPECT_EQ(core::DefaultConfig().ConfigDir, ".config/tavelund");
    // Without a home, start-up goes on relative to the working directory.
    ASSERT_TRUE(newApp(core::DefaultConfig().ConfigDir));
    // The relative path ends up under m_tmp because SetUp made that the working directory.
    EXPECT_EQ(modeOf(m_tmp.file(".config/tavelund")), 0700u);
}

class AppTest : public ::testing::Test {
  protected:
    // The directory must be declared before app, whose initialiser uses its path. Destruction runs
    // the other way round, so the App is gone before its directory.
    fixtures::TempDir tmp;
    std::shared_ptr<core::App> app = newApp(tmp.path());
    Context ctx = Context::background();
};

TEST_F(AppTest, ActiveCluster) {
    auto none = app->RequireActiveCluster();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text(), "no active cluster selected");

    // Selecting a cluster does not look it up in the store.
    app->SetActiveCluster("no-such-profile");  // any id is accepted
    EXPECT_EQ(app->GetActiveCluster(), "no-such-profile");
    EXPECT_EQ(app->RequireActiveCluster().value(), "no-such-profile");

    app->SetActiveCluster(" spaced ");
    EXPECT_EQ(app->GetActiveCluster(), " spaced ") << "kept unchanged";

    // The empty id is the "none selected" state, so setting it clears the selection and
    // RequireActiveCluster fails again.
    app->SetActiveCluster("");
    EXPECT_EQ(app->GetActiveCluster(), "");
    EXPECT_EQ(app->RequireActiveCluster().error().text(), "no active cluster selected");
}

TEST_F(AppTest, ProfileOperationsReachTheStore) {
    EXPECT_TRUE(app->Bootstrap(ctx).ok()) << "no file means no profiles";
    ClusterProfile a{"a", "A", "talos", "~/k", "~/t", "c", "e"};
    ASSERT_TRUE(app->UpsertCluster(ctx, a).ok());
    // The copy keeps the ID "a" and changes the name, so saving it must replace the first profile
    // and not add another.
    ClusterProfile a2 = a;
    a2.Name = "A2";
    ASSERT_TRUE(app->UpsertCluster(ctx, a2).ok());
    ASSERT_TRUE(app->UpsertCluster(ctx, ClusterProfile{}).ok()) << "the core validates nothing";
    auto list = app->ListClusters(ctx);
    ASSERT_TRUE(list.ok());
    // Three saves leave two profiles: "a" in its second form and the one whose ID is empty.
    EXPECT_EQ(list->size(), 2u);
    EXPECT_NE(std::find(list->begin(), list->end(), a2), list->end());
    EXPECT_EQ(modeOf(tmp.file("clusters.json")), 0600u);

    // Deleting an unknown id counts as success.
    EXPECT_TRUE(app->DeleteCluster(ctx, "never-stored").ok());
    ASSERT_TRUE(app->DeleteCluster(ctx, "a").ok());
    // The empty ID is an ordinary key, so the profile saved without one can be removed like the
    // others.
    ASSERT_TRUE(app->DeleteCluster(ctx, "").ok());
    EXPECT_TRUE(app->ListClusters(ctx)->empty());
    EXPECT_EQ(app->GetActiveCluster(), "") << "profile changes do not touch the active cluster";
}

TEST_F(AppTest, StoreErrorsPassThroughUnchanged) {
    // These five bytes are fewer than the 28 a sealed store needs, which is where the "(5 bytes"
    // in the expected text comes from.
    tmp.write("clusters.json", "short");
    tmp.write("store.key", std::string(64, 'a'));
    const std::string want =
        "decrypt store: the file is truncated or damaged (5 bytes; a sealed store has at least 28)";
    // All four operations must return the same text, since App adds no prefix of its own. Save and
    // delete read the store first, so they fail here as well.
    EXPECT_EQ(app->Bootstrap(ctx).error().text(), want);
    EXPECT_EQ(app->ListClusters(ctx).error().text(), want);
    ClusterProfile x;
    x.ID = "x";
    EXPECT_EQ(app->UpsertCluster(ctx, x).error().text(), want);
    EXPECT_EQ(app->DeleteCluster(ctx, "x").error().text(), want);
    // A save or delete that cannot read the store must not write over it.
    EXPECT_EQ(*base::readFile(tmp.file("clusters.json")), "short");
}

// A list loaded under a profile id must notice when that id came to name another connection:
// each save of the id, and an import of the profiles, gives it a new generation; saves of other
// ids and failed saves leave it.
TEST_F(AppTest, ProfileGenerationsChangeWithEachSave) {
    ClusterProfile lab{"lab", "Lab", "kubernetes", "~/a", "", "", ""};
    ClusterProfile prod{"prod", "Prod", "kubernetes", "~/b", "", "", ""};
    // An id that was never saved has a generation too, which serves as the starting point.
    const auto g0 = app->ClusterGeneration("lab");
    ASSERT_TRUE(app->UpsertCluster(ctx, lab).ok());
    const auto g1 = app->ClusterGeneration("lab");
    EXPECT_NE(g1, g0);
    ASSERT_TRUE(app->UpsertCluster(ctx, prod).ok());
    EXPECT_EQ(app->ClusterGeneration("lab"), g1) << "another id's save";
    lab.KubeConfig = "~/b";
    ASSERT_TRUE(app->UpsertCluster(ctx, lab).ok());
    const auto g2 = app->ClusterGeneration("lab");
    EXPECT_NE(g2, g1);
    // Removing a profile counts as a change of its id, so a list loaded under "lab" becomes
    // outdated here too.
    ASSERT_TRUE(app->DeleteCluster(ctx, "lab").ok());
    const auto g3 = app->ClusterGeneration("lab");
    EXPECT_NE(g3, g2);

    auto exported = app->ExportConfig();
    ASSERT_TRUE(exported.ok()) << exported.error().text();
    const auto prodBefore = app->ClusterGeneration("prod");
    // This import carries only an audit log. Generations move only when the import brings
    // profiles.
    ASSERT_TRUE(app->ImportConfig({{"audit.log", ""}}).ok());
    EXPECT_EQ(app->ClusterGeneration("prod"), prodBefore) << "no profiles imported";
    ASSERT_TRUE(app->ImportConfig(*exported).ok());
    // An import of profiles may replace any of them, so every id checked here moves: the stored
    // "prod", the deleted "lab" and one that never existed.
    EXPECT_NE(app->ClusterGeneration("prod"), prodBefore);
    EXPECT_NE(app->ClusterGeneration("lab"), g3);
    EXPECT_NE(app->ClusterGeneration("never-stored"), g0);

    // Damaging the store makes the next save fail while it reads the old profiles.
    tmp.write("clusters.json", "short");
    const auto before = app->ClusterGeneration("prod");
    EXPECT_FALSE(app->UpsertCluster(ctx, prod).ok());
    EXPECT_EQ(app->ClusterGeneration("prod"), before) << "a failed save";
}

// A second Close must be harmless and report success again.
TEST_F(AppTest, CloseTwice) {
    EXPECT_TRUE(app->Close().ok());
    EXPECT_TRUE(app->Close().ok());
}

using fixtures::entryBinary;
using fixtures::EntryRun;
using fixtures::folder;
using fixtures::holdsFlock;
using fixtures::runEntry;
using fixtures::startEntry;

// The process entry, run as a child: a configuration directory that cannot be made ends it with
// one dated line on standard error and status 1.
TEST(Entry, NewAppFailureIsOneLogLineAndStatus1) {
    // The test needs the built program; without an executable at that path it is skipped, not
    // failed.
    if (::access(entryBinary().c_str(), X_OK) != 0) GTEST_SKIP() << "tavelund not built";
    fixtures::TempDir home;
    // A plain file where the .config directory belongs makes the child's start-up fail.
    home.write(".config", "a file, not a directory");
    const EntryRun run = runEntry(home.path());
    EXPECT_EQ(run.status, 1);
    std::regex line(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} create config dir: mkdir )" +
                    home.path() + R"(/\.config: not a directory\n$)");
    // The match covers the whole of standard error, so a second line or any other output fails the
    // test.
    EXPECT_TRUE(std::regex_match(run.err, line)) << run.err;
}

// Nothing stopped a second start on one folder: both instances wrote the same store and the
// second rolled back the first one's import under it.
TEST(Entry, ASecondStartOnTheSameFolderWritesNothingAndEndsWithStatus1) {
    if (::access(entryBinary().c_str(), X_OK) != 0) GTEST_SKIP() << "tavelund not built";
    fixtures::TempDir home;
    const std::string cfg = home.file(".config/tavelund");
    const std::regex refused(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Tavelund is already )"
                             R"(running with this configuration \()" +
                             cfg + R"(\)\n$)");
    {
        // The first instance is this process, in the middle of an import: a second start that
        // went on would roll it back.
        auto first = core::NewApp(core::Config{cfg});
        // This App and the import live only inside the block. Leaving it releases the folder,
        // which the child started further down needs.
        ASSERT_TRUE(first.ok()) << first.error().text();
        ASSERT_TRUE(
            (*first)->RecordAudit(Context::background(), "ui.test", "", "", base::ok()).ok());
        home.write(".config/tavelund/audit-presets.json", "{}");
        // The import is begun and its only file replaced, but not committed. That is the state a
        // start would roll back, so a second start that went too far would show up in the folder.
        auto imp = core::ConfigImport::begin(
            cfg, {{"audit-presets.json", cfg + "/audit-presets.json", "{\"new\": {}}"}});
        ASSERT_TRUE(imp.ok());
        ASSERT_TRUE(imp->replaceNext().ok());
        // The snapshot is taken in mid-import, so the comparison also covers whatever the import
        // keeps in the folder.
        const auto before = folder(cfg);

        const EntryRun second = runEntry(home.path());
        EXPECT_EQ(second.status, 1);
        EXPECT_TRUE(std::regex_match(second.err, refused)) << second.err;
        EXPECT_EQ(folder(cfg), before) << "the first instance's files are untouched";
        EXPECT_FALSE(core::NewApp(core::Config{cfg}).ok()) << "also refused in this process";
        // The import is finished while its owner still holds the folder, so the next start finds
        // nothing to roll back.
        ASSERT_TRUE(imp->commit().ok());
    }

    // The first instance is the real entry point; its lock goes when it dies.
    const pid_t first = startEntry(home.path(), -1);
    // A pid of zero or below must not reach the kill further down, where it would signal a group
    // of processes.
    ASSERT_GT(first, 0);
    const std::string lockFile = cfg + "/" + core::kInstanceLockName;
    // Its window is up once it listens for a second start.
    const std::string socket = cfg + "/" + core::kInstanceSocketName;
    // Waits until the child holds the lock and the socket exists, checking every 10 ms. With 12000
    // rounds it gives up after about 120 seconds of sleeping, and the two ASSERTs below then
    // report which condition is missing.
    for (int i = 0; i < 12000 && !(holdsFlock(first, lockFile) && base::fileExists(socket)); ++i)
        ::usleep(10000);
    ASSERT_TRUE(holdsFlock(first, lockFile));
    ASSERT_TRUE(base::fileExists(socket));
    // Taken only now, so the files the first instance writes while starting do not count as
    // changes.
    const auto before = folder(cfg);
    const EntryRun second = runEntry(home.path());
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(std::regex_match(second.err, refused)) << second.err;
    EXPECT_EQ(folder(cfg), before);
    ::kill(first, SIGKILL);
    // SIGKILL lets the process do no clean-up, so the lock goes only with the process itself.
    // Waiting for its end makes sure that has happened before the folder is opened again.
    ASSERT_EQ(::waitpid(first, nullptr, 0), first);
    EXPECT_TRUE(core::NewApp(core::Config{cfg}).ok()) << "free once its holder died";
}

}  // namespace
