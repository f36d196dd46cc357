// Tests of App's audit operations: recording, export, summary and trend.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/timeparse.h"
#include "core/app.h"
#include "fixtures/file_checks.h"
#include "fixtures/tempdir.h"

namespace {

using core::AuditEntry;
using core::AuditFilter;

// Builds an entry with an empty message; the defaults let a test spell out only the fields it is
// about.
AuditEntry entry(std::string ts, std::string action, std::string cluster = "c1",
                 std::string target = "t", std::string outcome = "ok") {
    return AuditEntry{std::move(ts),     std::move(action),  std::move(cluster),
                      std::move(target), std::move(outcome), ""};
}

// The App is built directly and given an audit store on a log inside the temporary directory.
// Tests either record through the App or write a prepared log, then query it. A prepared log is
// needed wherever the timestamps matter, because RecordAudit sets its own.
class AuditQueriesTest : public ::testing::Test {
  protected:
    fixtures::TempDir dir;
    std::shared_ptr<core::App> app = std::make_shared<core::App>(core::Config{dir.path()});
    base::Context ctx = base::Context::background();

    void SetUp() override { app->Audit = core::NewAuditStore(dir.file("audit.log")); }

    // Puts the entries into the log in the given order, using the application's own line encoding.
    // The order matters because the queries treat the last line as the newest.
    void write(const std::vector<AuditEntry>& entries) {
        std::string data;
        for (const auto& e : entries) data += core::encodeAuditLine(e);
        dir.write("audit.log", data);
    }
};

TEST(AuditNewAppTest, AuditStoreLivesInTheConfigDirectory) {
    fixtures::TempDir dir;
    // The trailing slash must not end up doubled in the path of the log.
    auto app = core::NewApp(core::Config{dir.path() + "/cfg/"});
    ASSERT_TRUE(app.ok()) << app.error().text();
    ASSERT_TRUE((*app)->Audit);
    EXPECT_EQ((*app)->Audit->path(), dir.path() + "/cfg/audit.log");
    // Opening the App does not create the log; the first recorded entry does.
    EXPECT_FALSE(base::fileExists(dir.path() + "/cfg/audit.log"));
    ASSERT_TRUE((*app)->RecordAudit(base::Context::background(), "ui.a", "", "t", base::ok()).ok());
    EXPECT_TRUE(base::fileExists(dir.path() + "/cfg/audit.log"));
}

TEST_F(AuditQueriesTest, RecordAuditOutcomes) {
    ASSERT_TRUE(app->RecordAudit(ctx, "ui.a", "c1", "pods:default/x", base::ok()).ok());
    ASSERT_TRUE(
        app->RecordAudit(ctx, "ui.b", "", "t", base::Status(base::Error("boom: it failed"))).ok());
    // Whether an action failed is taken from the status, not from its text: an error without text
    // is still recorded as "error", with an empty message.
    ASSERT_TRUE(app->RecordAudit(ctx, "ui.c", "c2", "t", base::Status(base::Error(""))).ok());
    // A Result can be passed as well as a Status. Only its success is recorded, not the 7.
    ASSERT_TRUE(app->RecordAudit(ctx, "ui.d", "c2", "t", base::Result<int>(7)).ok());

    // A limit of 0 means no limit, and the entries come back oldest first.
    auto got = app->ListAudit(ctx, 0);
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->size(), 4u);
    const struct {
        const char* action;
        const char* cluster;
        const char* outcome;
        const char* message;
    } want[] = {{"ui.a", "c1", "ok", ""},
                {"ui.b", "", "error", "boom: it failed"},
                {"ui.c", "c2", "error", ""},
                {"ui.d", "c2", "ok", ""}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(want[i].action);
        const auto& e = (*got)[i];
        EXPECT_EQ(e.Action, want[i].action);
        EXPECT_EQ(e.ClusterID, want[i].cluster);
        EXPECT_EQ(e.Outcome, want[i].outcome);
        EXPECT_EQ(e.Message, want[i].message);
        // The timestamp is set while recording, so only its format can be checked.
        EXPECT_TRUE(base::parseRFC3339(e.Timestamp).has_value()) << e.Timestamp;
    }
}

// A failed append was dropped here, so the user could not learn of the hole in the trail.
TEST_F(AuditQueriesTest, RecordAuditReturnsTheStoresError) {
    // A directory in place of the log makes opening it fail.
    std::filesystem::create_directory(dir.file("audit.log"));  // refused as root too
    auto st = app->RecordAudit(ctx, "ui.a", "c1", "t", base::ok());
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(),
              "open audit log: open " + dir.file("audit.log") + ": is a directory");
}

TEST_F(AuditQueriesTest, WithoutStoreReadsAreEmptyAndWritesNoOps) {
    // An App without an audit store must still work: recording and clearing succeed without doing
    // anything.
    app->Audit.reset();
    ASSERT_TRUE(app->RecordAudit(ctx, "ui.a", "c", "t", base::ok()).ok());
    auto list = app->ListAuditFiltered(ctx, 10, {});
    ASSERT_TRUE(list.ok());
    EXPECT_TRUE(list->empty());
    EXPECT_TRUE(app->ClearAudit(ctx).ok());
    auto pruned = app->PruneAudit(ctx, 0);
    ASSERT_TRUE(pruned.ok());
    EXPECT_EQ(*pruned, 0);
    auto sum = app->AuditSummary(ctx, 500, {});
    ASSERT_TRUE(sum.ok());
    EXPECT_EQ(sum->Total, 0);
    // The window size repeats the limit that was asked for, not the number of entries found.
    EXPECT_EQ(sum->WindowSize, 500);
    EXPECT_FALSE(base::fileExists(dir.file("audit.log")));
}

TEST_F(AuditQueriesTest, ExportWritesNewestMatchingOldestFirst) {
    std::vector<AuditEntry> all;
    // Entries 1 to 5 are errors and entries 6 and 7 are not, so the newest entries of the log do
    // not match the filter.
    for (int i = 1; i <= 7; ++i)
        all.push_back(entry("2024-05-01T10:00:0" + std::to_string(i) + "Z",
                            "ui.x" + std::to_string(i), "c", "t", i <= 5 ? "error" : "ok"));
    write(all);
    AuditFilter f;
    f.Outcome = "error";
    const std::string out = dir.file("export.jsonl");
    // The spaces around the path are trimmed.
    ASSERT_TRUE(app->ExportAudit(ctx, "  " + out + " ", 2, f).ok());
    auto data = base::readFile(out);
    ASSERT_TRUE(data.ok());
    // The filter comes before the limit: of the five errors the last two are kept, entries 4 and
    // 5, at indexes 3 and 4. Limiting first would have picked 6 and 7 and exported nothing.
    EXPECT_EQ(*data, core::encodeAuditLine(all[3]) + core::encodeAuditLine(all[4]));
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // No match: an empty file, replacing the earlier content.
    f.Outcome = "nothing";
    ASSERT_TRUE(app->ExportAudit(ctx, out, 0, f).ok());
    EXPECT_EQ(base::readFile(out).value(), "");
}

TEST_F(AuditQueriesTest, ExportExpandsHomeAndReportsFileErrors) {
    write({entry("2024-05-01T10:00:00Z", "ui.a")});
    const char* oldHome = std::getenv("HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string savedHome = oldHome ? oldHome : "";
    fixtures::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    const auto st = app->ExportAudit(ctx, "~/audit-export.jsonl", 0, {});
    // HOME is put back before any ASSERT can end the test, so later tests do not see the temporary
    // one.
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_TRUE(base::fileExists(home.file("audit-export.jsonl")));

    // Missing directories are not created.
    auto missing = app->ExportAudit(ctx, dir.file("no/such/dir/x.jsonl"), 0, {});
    ASSERT_FALSE(missing.ok());
    // The topmost missing directory is checked, so a partly created path would be noticed too.
    EXPECT_FALSE(base::fileExists(dir.file("no")));
}

TEST_F(AuditQueriesTest, ExportRefusesTheApplicationsOwnFiles) {
    // Writing over one of them would destroy it; one not yet created (presets) used to take
    // the log, and every preset action then failed to decode it.
    std::vector<AuditEntry> all;
    // There are five entries but the export below asks for two, so an export that got through to
    // the log would change its contents.
    for (int i = 0; i < 5; ++i) all.push_back(entry("2024-05-01T10:00:00Z", "ui.a"));
    write(all);
    fixtures::TempDir shellDir;
    // The session file lies outside the configuration directory. It is protected because the App
    // has been told its path.
    app->SetSessionPath(shellDir.file("session.json"));
    // The link gives the configuration directory a second name, so a protected file can be reached
    // by a path that looks unrelated.
    ASSERT_EQ(::symlink(dir.path().c_str(), shellDir.file("cfg-alias").c_str()), 0);
    // The list mixes plain paths with two disguised ones, "/./" and the link, since comparing the
    // text of the paths would miss those.
    const std::string names[] = {
        dir.path() + "/./audit.log",   dir.file("clusters.json"),
        dir.file("store.key"),         dir.file("audit-presets.json"),
        shellDir.file("session.json"), dir.file("import-journal.json"),
        dir.file("instance.sock"),     shellDir.file("cfg-alias/clusters.json")};
    // The round without files has to come first, because the second one creates them.
    for (const bool exists : {false, true}) {
        for (const auto& path : names) {
            SCOPED_TRACE(path + (exists ? " (existing)" : " (not yet created)"));
            // The log is left out because it already exists, with the entries written above.
            if (exists && path.find("audit.log") == std::string::npos) {
                ASSERT_TRUE(base::writeFileAtomic(path, "keep", 0600).ok());
            }
            const auto before = base::readFile(path);
            auto st = app->ExportAudit(ctx, path, 2, {});
            ASSERT_FALSE(st.ok());
            // The message repeats the path as the user gave it, not in a resolved form.
            EXPECT_EQ(st.error().text(),
                      "export path is one of the application's own files: " + path);
            const auto after = base::readFile(path);
            // A file that was missing before must still be missing: a refused export may not even
            // create an empty one.
            ASSERT_EQ(after.ok(), before.ok());
            if (before.ok()) {
                EXPECT_EQ(*after, *before);
            }
        }
    }
}

// The export used to be written in place: a kill left it empty, and a planted link was followed.
TEST_F(AuditQueriesTest, ExportReplacesTheFileAtomically) {
    write({entry("2024-05-01T10:00:00Z", "ui.a")});
    fixtures::TempDir out;
    const std::string planted = out.write("elsewhere.txt", "not yours");
    ASSERT_EQ(::chmod(planted.c_str(), 0644), 0);
    const std::string path = out.file("export.jsonl");
    // The export path is a link to a file with other contents, which writing in place would
    // overwrite.
    ASSERT_EQ(::symlink(planted.c_str(), path.c_str()), 0);
    // What an earlier export killed midway left beside it.
    const std::string stale = out.write("export.jsonl.tmp-Ab3xZ9", "half");
    struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(stale.c_str(), past), 0);

    ASSERT_TRUE(app->ExportAudit(ctx, path, 0, {}).ok());
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and find a regular file either way.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced, not followed";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(base::readFile(path).value(),
              core::encodeAuditLine(entry("2024-05-01T10:00:00Z", "ui.a")));
    EXPECT_EQ(base::readFile(planted).value(), "not yours");
    // The two files are elsewhere.txt and export.jsonl.
    EXPECT_EQ(fixtures::entries(out.path()), 2u) << "no temporary stays, new or stale";

    // An existing export of another mode is replaced whole, 0600 as well.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(app->ExportAudit(ctx, path, 0, {}).ok());
    EXPECT_EQ(fixtures::modeOf(path), 0600u);
}

TEST_F(AuditQueriesTest, ExportTouchesNoFileWhenTheListFails) {
    // The log cannot be read, so the export fails before it has anything to write. An output file
    // created before the listing would be left behind here.
    std::filesystem::create_directory(dir.file("audit.log"));
    const std::string out = dir.file("export.jsonl");
    auto st = app->ExportAudit(ctx, out, 0, {});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text().rfind("open audit log: ", 0), 0u) << st.error().text();
    EXPECT_FALSE(base::fileExists(out));
}

TEST_F(AuditQueriesTest, SummaryCountsByFieldAndWindow) {
    // The second entry has no timestamp and no cluster, and the third has a timestamp that cannot
    // be parsed.
    write({entry("2024-05-01T10:00:00Z", "ui.a", "c1", "t1", "ok"),
           entry("", "ui.a", "", "t2", "error"), entry("garbage", "ui.b", "c1", "t1", "ok")});
    auto s = app->AuditSummary(ctx, 500, {});
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->Total, 3);
    EXPECT_EQ(s->WindowSize, 500);
    using M = std::map<std::string, int64_t>;
    EXPECT_EQ(s->ByOutcome, (M{{"error", 1}, {"ok", 2}}));
    EXPECT_EQ(s->ByAction, (M{{"ui.a", 2}, {"ui.b", 1}}));
    // An empty cluster is counted under the empty key, not skipped, so each of the four maps adds
    // up to the total of 3.
    EXPECT_EQ(s->ByCluster, (M{{"", 1}, {"c1", 2}}));
    EXPECT_EQ(s->ByTarget, (M{{"t1", 2}, {"t2", 1}}));

    // The malformed and empty timestamps count in the summary but not in the trend.
    auto tr = app->AuditTrend(ctx, 500, {}, "day");
    ASSERT_TRUE(tr.ok());
    EXPECT_EQ(tr->Total, 1);

    // A limit counts only the newest entries.
    s = app->AuditSummary(ctx, 1, {});
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->Total, 1);
    // Newest means last in the log, not latest by timestamp: the entry counted here is the one
    // whose timestamp is "garbage".
    EXPECT_EQ(s->ByAction, (M{{"ui.b", 1}}));
}

TEST_F(AuditQueriesTest, WholeLogAggregatesMatchTheListedEntries) {
    // Limit 0 counts while reading; it must agree with counting the listed entries.
    std::vector<AuditEntry> all;
    // The fields repeat with different periods (3, 10, 4, 5, 7 and 6), so the counts do not all
    // move together.
    for (int i = 0; i < 300; ++i)
        all.push_back(entry(
            "2024-05-0" + std::to_string(1 + i % 3) + "T0" + std::to_string(i % 10) + ":15:00Z",
            "ui.a" + std::to_string(i % 4), "c" + std::to_string(i % 5),
            "t" + std::to_string(i % 7), i % 6 == 0 ? "error" : "ok"));
    write(all);
    AuditFilter f;
    // The filter ignores case: "A1" finds "ui.a1".
    f.ActionContains = "A1";
    auto listed = app->ListAuditFiltered(ctx, 0, f);
    ASSERT_TRUE(listed.ok());
    // The action is "ui.a1" when i leaves 1 on division by 4, which is true for 75 of the 300
    // entries.
    ASSERT_EQ(listed->size(), 75u);

    auto s = app->AuditSummary(ctx, 0, f);
    ASSERT_TRUE(s.ok());
    // The same filtered entries are counted from the list, as the reference for what the App
    // counted while reading.
    auto want = core::BuildAuditSummary(*listed, 0);
    EXPECT_EQ(s->Total, want.Total);
    EXPECT_EQ(s->ByOutcome, want.ByOutcome);
    EXPECT_EQ(s->ByCluster, want.ByCluster);
    EXPECT_EQ(s->ByTarget, want.ByTarget);
    for (const char* bucket : {"hour", "day"}) {
        SCOPED_TRACE(bucket);
        auto tr = app->AuditTrend(ctx, 0, f, bucket);
        ASSERT_TRUE(tr.ok());
        auto wantTr = core::BuildAuditTrend(*listed, 0, bucket);
        EXPECT_EQ(tr->Series, wantTr.Series);
        // All the timestamps made above are valid, so no listed entry drops out of the trend.
        EXPECT_EQ(tr->Total, 75);
    }
}

TEST(AuditTrendTest, BucketsAcrossOffsetsAndMidnight) {
    // Six of the fifteen entries have a valid timestamp, and each is moved to UTC before it is put
    // in a bucket. 23:59:59 at -00:30 on 31 December becomes 00:29:59 on 1 January and counts
    // under "2024-01-01 00:00". The other nine break the format or name an impossible date or
    // hour.
    const std::vector<AuditEntry> entries = {
        entry("2024-05-01T23:30:00-02:00", "a"),    // 2024-05-02 01:30 UTC
        entry("2024-05-02T01:59:59.999999Z", "a"),  // same hour, fraction dropped
        entry("2024-05-02T00:30:00+01:00", "a"),    // 2024-05-01 23:30 UTC
        entry("2024-05-01T23:00:00.5+00:00", "a"),  // same hour as the one before
        entry("2024-02-29T12:00:00Z", "a"),         // leap day
        entry("2023-12-31T23:59:59-00:30", "a"),    // into the new year
        entry("", "a"),
        entry("2024-05-01 10:00:00Z", "a"),
        entry("2024-13-01T00:00:00Z", "a"),
        entry("2023-02-29T00:00:00Z", "a"),
        entry("2024-05-01T24:00:00Z", "a"),
        entry("2024-05-01T10:00:00", "a"),
        entry("2024-05-01T10:00:00+0100", "a"),
        entry("2024-05-01T10:00:00.Z", "a"),
        entry("2024-05-01t10:00:00z", "a"),
    };
    using M = std::map<std::string, int64_t>;
    // Only the exact word "hour" gives hourly buckets. Anything else, including "Hour", " hour"
    // and the empty string, falls back to days without an error.
    const struct {
        const char* bucket;
        std::string word;
        M series;
    } cases[] = {
        {"hour", "hour",
         M{{"2024-05-02 01:00", 2},
           {"2024-05-01 23:00", 2},
           {"2024-02-29 12:00", 1},
           {"2024-01-01 00:00", 1}}},
        {"Hour", "day",
         M{{"2024-05-02", 2}, {"2024-05-01", 2}, {"2024-02-29", 1}, {"2024-01-01", 1}}},
        {"week", "day",
         M{{"2024-05-02", 2}, {"2024-05-01", 2}, {"2024-02-29", 1}, {"2024-01-01", 1}}},
        {"", "day", M{{"2024-05-02", 2}, {"2024-05-01", 2}, {"2024-02-29", 1}, {"2024-01-01", 1}}},
        {" hour", "day",
         M{{"2024-05-02", 2}, {"2024-05-01", 2}, {"2024-02-29", 1}, {"2024-01-01", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bucket);
        auto tr = core::BuildAuditTrend(entries, 500, c.bucket);
        // The result carries the bucket that was really used, so "week" comes back as "day".
        EXPECT_EQ(tr.Bucket, c.word);
        // Entries whose timestamp cannot be read are left out of the total as well as the series.
        EXPECT_EQ(tr.Total, 6);
        EXPECT_EQ(tr.Series, c.series);
        EXPECT_EQ(tr.WindowSize, 500);
    }
}

}  // namespace
