// Tests of configuration export and import: byte-exact round trips and refused imports.
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "base/fileutil.h"
#include "core/app.h"
#include "core/store_encrypted.h"
#include "fixtures/tempdir.h"
#include "fixtures/watched_fifo.h"

namespace {

using Members = std::map<std::string, std::string>;

const char* const kNames[] = {"clusters.json", "audit.log", "session.json", "audit-presets.json"};

// sealedStore writes a real encrypted store with one profile into dir and returns its bytes.
std::string sealedStore(const std::string& dir, const std::string& id) {
    // The store is opened on a path inside dir, so calls with different directories give bytes
    // sealed under different keys. That is how the tests below get a foreign store.
    core::EncryptedClusterStore store(dir + "/clusters.json");
    core::ClusterProfile p;
    p.ID = id;
    p.Name = "Cluster " + id;
    p.KubeConfig = "/k/" + id;
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns a string.
    EXPECT_TRUE(store.Upsert(base::Context::background(), p).ok());
    return base::readFile(dir + "/clusters.json").value();
}

class ConfigTransferTest : public ::testing::Test {
  protected:
    fixtures::TempDir dir;
    // Must stay below dir: members are initialized in the order of their declaration, and this one
    // needs dir's path. In reverse, the app is released before the directory goes.
    std::shared_ptr<core::App> app = std::make_shared<core::App>(core::Config{dir.path()});

    // The app is built directly and not through core::NewApp, so the two stores are put in by
    // hand, on the same paths that export and import use.
    void SetUp() override {
        app->ClusterStore = core::NewEncryptedClusterStore(dir.file("clusters.json"));
        app->Audit = core::NewAuditStore(dir.file("audit.log"));
    }

    // fill writes all four files and returns their contents.
    Members fill() {
        Members m;
        m["clusters.json"] = sealedStore(dir.path(), "prod");
        // A line that is no JSON and a CRLF ending are here on purpose: an export or import that
        // parsed or normalized the log would change these bytes.
        m["audit.log"] = "{\"action\":\"ui.a\"}\nnot json\r\n";
        m["session.json"] = "{\n  \"darkMode\": true\n}";
        m["audit-presets.json"] = "{}";
        for (const auto& [name, data] : m)
            if (name != "clusters.json") dir.write(name, data);
        return m;
    }

    // A file that cannot be read is left out of the map, so comparing with an expected set also
    // shows a missing member. It looks only in dir, even after a test has moved the session path.
    Members onDisk() {
        Members m;
        for (const char* n : kNames)
            if (auto r = base::readFile(dir.file(n)); r.ok()) m[n] = *r;
        return m;
    }

    // Lists paths without contents, to show stray temporaries, backups and new files. Sorted
    // because the iteration order of a directory is unspecified and two lists are compared
    // directly.
    std::vector<std::string> dirEntries() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ConfigTransferTest, ExportReturnsExistingFilesByteForByte) {
    // A missing file is no error: it is left out of the result, so a fresh directory exports an
    // empty map.
    auto empty = app->ExportConfig();
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());

    dir.write("audit.log", "x\n");
    auto one = app->ExportConfig();
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(*one, (Members{{"audit.log", "x\n"}}));

    const Members want = fill();
    auto all = app->ExportConfig();
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(*all, want);
    // The sealed store is binary; only an exact byte copy can be opened again.
    EXPECT_GE(all->at("clusters.json").size(), 28u);
}

TEST_F(ConfigTransferTest, ExportReportsUnreadableMembers) {
    // A directory under a member's name exists but cannot be read as a file. Export must report
    // that and not treat it like a missing member.
    std::filesystem::create_directory(dir.file("audit-presets.json"));
    auto r = app->ExportConfig();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text().rfind("read audit-presets.json: ", 0), 0u) << r.error().text();
}

TEST_F(ConfigTransferTest, RoundTripRestoresEveryByte) {
    const Members exported = [&] {
        fill();
        return app->ExportConfig().value();
    }();
    // Change every file, then import the export.
    ASSERT_TRUE(app->UpsertCluster(base::Context::background(),
                                   core::ClusterProfile{"other", "", "", "", "", "", ""})
                    .ok());
    for (const char* n : {"audit.log", "session.json", "audit-presets.json"})
        dir.write(n, "changed");
    ASSERT_TRUE(app->ImportConfig(exported).ok());
    EXPECT_EQ(onDisk(), exported);
    for (const char* n : kNames) {
        SCOPED_TRACE(n);
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(n).c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    auto profiles = app->ListClusters(base::Context::background());
    ASSERT_TRUE(profiles.ok()) << profiles.error().text();
    // One profile, not two: "other" is gone, so the import replaced the store and did not merge
    // into it. The same app object reads the new file without being built again.
    ASSERT_EQ(profiles->size(), 1u);
    EXPECT_EQ((*profiles)[0].ID, "prod");
}

TEST_F(ConfigTransferTest, ImportWritesOnlyTheFourNames) {
    fill();
    const auto before = dirEntries();
    ASSERT_TRUE(app->ImportConfig({}).ok());
    EXPECT_EQ(dirEntries(), before);

    fixtures::TempDir outside;
    // Unknown names are skipped and the import still succeeds. The list tries a plain stranger, a
    // way up, a subfolder, an absolute path and a name that differs only in case.
    const Members odd = {{"notes.txt", "x"},
                         {"../escape.json", "x"},
                         {"sub/clusters.json", "x"},
                         {outside.file("abs.json"), "x"},
                         {"Audit.log", "x"}};
    ASSERT_TRUE(app->ImportConfig(odd).ok());
    EXPECT_EQ(dirEntries(), before);
    // dirEntries sees only what lies below dir, so the two targets outside it need their own
    // checks.
    EXPECT_FALSE(base::fileExists(outside.file("abs.json")));
    EXPECT_FALSE(base::fileExists(std::filesystem::path(dir.path()).parent_path() / "escape.json"));

    // Empty data is not the same as an absent member: the file is replaced by one of zero length.
    ASSERT_TRUE(app->ImportConfig({{"audit.log", ""}}).ok());
    EXPECT_EQ(base::readFile(dir.file("audit.log")).value(), "");
}

// A bundle from another installation used to fail with the cipher's words ("decrypt store:
// cipher: message authentication failed") or, on a fresh installation, with a missing store key.
TEST_F(ConfigTransferTest, ImportRefusesAStoreThisInstallationCannotOpen) {
    const std::string foreignText =
        "the bundle's profiles were sealed by another installation and cannot be read here; "
        "nothing was imported";
    const Members old = fill();
    fixtures::TempDir elsewhere;
    // The 3 bytes of "abc" fall below the 28 a sealed store needs and get the message about
    // damage. The plain JSON is longer than 28, so it passes the length check, fails to open, and
    // gets the same text as a foreign store.
    const struct {
        const char* name;
        std::string clusters;
        std::string text;
    } cases[] = {
        {"sealed under another key", sealedStore(elsewhere.path(), "foreign"), foreignText},
        {"too short to be sealed", "abc",
         "write clusters.json: decrypt store: the file is truncated or damaged (3 bytes; a sealed "
         "store has at least 28)"},
        {"plain json", "{\"a\":{}, \"padding to the size of a sealed store\": 1}", foreignText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The other three members are acceptable on their own, so the comparison with the old set
        // shows that one bad store holds back the whole import.
        Members incoming = {{"clusters.json", c.clusters},
                            {"audit.log", "new log\n"},
                            {"session.json", "{}"},
                            {"audit-presets.json", "{}"}};
        auto st = app->ImportConfig(incoming);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text(), c.text);
        EXPECT_EQ(onDisk(), old);
    }
}

TEST_F(ConfigTransferTest, ImportWithoutAStoreKeyIsRefused) {
    fixtures::TempDir elsewhere;
    const std::string foreign = sealedStore(elsewhere.path(), "foreign");
    // fill is not called here, so the directory has no store.key. The refusal must read the same
    // as for a wrong key, and must not create a key as a side effect.
    auto st = app->ImportConfig({{"clusters.json", foreign}, {"audit.log", "x\n"}});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(),
              "the bundle's profiles were sealed by another installation and cannot be read "
              "here; nothing was imported");
    EXPECT_FALSE(base::fileExists(dir.file("audit.log")));
    EXPECT_FALSE(base::fileExists(dir.file("store.key")));

    // A key file that is there but cannot be read is its own fault, not another installation's.
    fixtures::WatchedFifo key(dir.file("store.key"));
    ASSERT_TRUE(key.made());
    auto fifo = app->ImportConfig({{"clusters.json", foreign}, {"audit.log", "x\n"}});
    ASSERT_FALSE(fifo.ok());
    EXPECT_EQ(fifo.error().text(), "write clusters.json: store key: " + dir.file("store.key") +
                                       " is not a regular file");
    EXPECT_FALSE(base::fileExists(dir.file("audit.log")));
}

TEST_F(ConfigTransferTest, SessionMemberFollowsTheShellsSessionFile) {
    fixtures::TempDir shellDir;
    EXPECT_EQ(app->SessionPath(), dir.file("session.json"));
    const std::string session = shellDir.path() + "/tavelund/session.json";
    app->SetSessionPath(session);

    // The tavelund folder does not exist yet, so the import has to create the parent of the
    // session file as well.
    ASSERT_TRUE(app->ImportConfig({{"session.json", "{\"a\": 1}"}}).ok());
    EXPECT_EQ(base::readFile(session).value(), "{\"a\": 1}");
    EXPECT_FALSE(base::fileExists(dir.file("session.json")));
    auto exported = app->ExportConfig();
    ASSERT_TRUE(exported.ok());
    // The export reads from the moved path but still uses the fixed member name as its key, so a
    // bundle does not depend on where the session lies.
    EXPECT_EQ(*exported, (Members{{"session.json", "{\"a\": 1}"}}));
}

// With the session outside the configuration directory its crash leftovers used to pile up.
TEST_F(ConfigTransferTest, SessionPathClearsItsStaleTemporaries) {
    fixtures::TempDir shellDir;
    // A file goes only if it has the session's temporary prefix and is also older than this
    // process. Each of the rows that stay breaks at least one of these conditions.
    const struct {
        const char* name;
        bool old, removed;
    } cases[] = {
        {"session.json.tmp-Ab3xZ9", true, true},
        {"session.json.tmp-Cd4yW0", false, false},  // newer than this process: maybe in use
        {"notes.json.tmp-Ab3xZ9", true, false},     // not the session's
        {"session.json", true, false},
    };
    for (const auto& c : cases) {
        const std::string path = shellDir.write(std::string("tavelund/") + c.name, "x");
        // utimes takes the access time and then the modification time. Both are set to a moment in
        // 2001, well before this process started.
        struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
        if (c.old) {
            ASSERT_EQ(::utimes(path.c_str(), past), 0);
        }
    }
    // Setting the path does the clearing itself, so the files and their times must be in place
    // before this call.
    app->SetSessionPath(shellDir.file("tavelund/session.json"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::fileExists(shellDir.file(std::string("tavelund/") + c.name)), !c.removed);
    }
}

TEST_F(ConfigTransferTest, FailedStagingLeavesTheOldFilesAndNoTemporaries) {
    const Members old = fill();
    const auto before = dirEntries();
    // A session path below a regular file cannot be written.
    app->SetSessionPath(dir.file("audit.log") + "/session.json");
    auto st = app->ImportConfig(
        {{"audit.log", "new\n"}, {"audit-presets.json", "{\"p\": null}"}, {"session.json", "{}"}});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text().rfind("write session.json: ", 0), 0u) << st.error().text();
    // The new audit.log was writable, yet the old one must still be there: a member that cannot be
    // staged stops the import before any file is replaced.
    EXPECT_EQ(onDisk(), old);
    EXPECT_EQ(dirEntries(), before);
}

// A failure after some members were renamed into place used to leave those replaced.
TEST_F(ConfigTransferTest, FailureAfterRenamesPutsEveryOldMemberBack) {
    const struct {
        const char* name;
        bool withOld;
    } cases[] = {{"old files present", true}, {"no old files", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir d;
        // No stores are set on this app, which suffices because the bundle below carries no
        // clusters.json.
        auto a = std::make_shared<core::App>(core::Config{d.path()});
        if (c.withOld) {
            d.write("audit.log", "old log\n");
            d.write("session.json", "{\"old\": true}");
        }
        // The last member cannot be replaced: its name is taken by a directory.
        d.write("audit-presets.json/keep", "x");
        const auto before = [&] {
            std::vector<std::string> out;
            for (const auto& e : std::filesystem::recursive_directory_iterator(d.path()))
                out.push_back(e.path().string());
            std::sort(out.begin(), out.end());
            return out;
        };
        const auto entriesBefore = before();
        // In the map audit-presets.json sorts before audit.log, as '-' comes before '.', yet it
        // has to be replaced last. The test relies on the import following its own fixed order, so
        // that two members are already in place when the third fails.
        auto st = a->ImportConfig(
            {{"audit.log", "new\n"}, {"session.json", "{}"}, {"audit-presets.json", "{}"}});
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text().rfind("write audit-presets.json: ", 0), 0u)
            << st.error().text();
        // The replacement's own cause, not a backup step that could not link a directory.
        EXPECT_NE(st.error().text().find(": is a directory"), std::string::npos)
            << st.error().text();
        EXPECT_EQ(st.error().text().find("link"), std::string::npos) << st.error().text();
        // Both names are expected in the case without old files too, where restoring a member
        // means removing the new file again.
        const std::string suffix = "; restored audit.log, session.json";
        // Guards the subtraction below: with a shorter message the unsigned difference would wrap
        // and substr would throw.
        ASSERT_GE(st.error().text().size(), suffix.size());
        EXPECT_EQ(st.error().text().substr(st.error().text().size() - suffix.size()), suffix)
            << st.error().text();
        if (c.withOld) {
            EXPECT_EQ(base::readFile(d.file("audit.log")).value(), "old log\n");
            EXPECT_EQ(base::readFile(d.file("session.json")).value(), "{\"old\": true}");
        }
        // Without old files this is the check that counts, as a new audit.log or session.json left
        // behind would add a path to the list.
        EXPECT_EQ(before(), entriesBefore) << "no new member, backup or temporary stays";
    }
}

TEST_F(ConfigTransferTest, SuccessfulImportLeavesNoBackups) {
    fill();
    // Both imported files exist already after fill, so a correct import leaves the list of paths
    // unchanged and any leftover shows as an extra entry.
    const auto before = dirEntries();
    ASSERT_TRUE(app->ImportConfig({{"audit.log", "a\n"}, {"session.json", "{}"}}).ok());
    EXPECT_EQ(dirEntries(), before);
    EXPECT_EQ(base::readFile(dir.file("audit.log")).value(), "a\n");
}

}  // namespace
