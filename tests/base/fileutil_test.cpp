// Tests of the file helpers: OS error texts, whole-file reads and the atomic write.
#include "base/fileutil.h"

#include <csignal>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures/file_checks.h"
#include "fixtures/tempdir.h"
#include "fixtures/watched_fifo.h"

namespace {

using fixtures::entries;
using fixtures::modeOf;

// Runs the file helpers on real files in temporary directories and checks the returned value or
// error text, the bytes, the mode and the number of entries left, the last to catch forgotten
// temporaries. Failures come mostly from the system itself: a missing or read-only directory, a
// file size limit, a directory where a file should be. Limits, signal handlers and modes that a
// test changes to make a write fail are put back before the outcome is checked. osError takes the
// errno value as an argument, so its texts are tested without a failing call.
TEST(OsError, GoStyleTextAndKind) {
    auto e = base::osError("open", "/x/y", ENOENT);
    EXPECT_EQ(e.text(), "open /x/y: no such file or directory");
    EXPECT_TRUE(e.is(base::ErrorKind::NotFound));
    auto d = base::osError("mkdir", "/x", ENOTDIR);
    EXPECT_EQ(d.text(), "mkdir /x: not a directory");
    EXPECT_FALSE(d.is(base::ErrorKind::NotFound));
}

TEST(ReadFile, WholeFileMissingAndDirectory) {
    fixtures::TempDir dir;
    std::string big(200000, 'b');
    // A reader that took the content for a C string would stop here, after 1234 bytes.
    big[1234] = '\0';
    auto path = dir.write("big", big);
    auto got = base::readFile(path);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, big);

    auto missing = base::readFile(dir.file("missing"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().is(base::ErrorKind::NotFound));
    EXPECT_EQ(missing.error().text(),
              "open " + dir.file("missing") + ": no such file or directory");

    // A directory can be opened for reading and only the read itself fails, hence "read" and not
    // "open" in the text.
    auto isDir = base::readFile(dir.path());
    ASSERT_FALSE(isDir.ok());
    EXPECT_EQ(isDir.error().text(), "read " + dir.path() + ": is a directory");
    EXPECT_FALSE(isDir.error().is(base::ErrorKind::NotFound));
}

TEST(WriteFileAtomic, CreatesAndReplacesWithTheMode) {
    fixtures::TempDir dir;
    auto path = dir.file("f");
    ASSERT_TRUE(base::writeFileAtomic(path, "one").ok());
    EXPECT_EQ(*base::readFile(path), "one");
    EXPECT_EQ(modeOf(path), 0600u);

    ::chmod(path.c_str(), 0644);
    // The length is given because the literal holds a NUL; without it the string would end after
    // "two".
    ASSERT_TRUE(base::writeFileAtomic(path, std::string("two\0x", 5)).ok());
    EXPECT_EQ(*base::readFile(path), std::string("two\0x", 5));
    EXPECT_EQ(modeOf(path), 0600u) << "a rewrite gives the requested mode";

    ASSERT_TRUE(base::writeFileAtomic(dir.file("g"), "", 0640).ok());
    EXPECT_EQ(modeOf(dir.file("g")), 0640u);
    EXPECT_EQ(*base::readFile(dir.file("g")), "");
    EXPECT_EQ(entries(dir.path()), 2u) << "no temporary file left behind";
}

TEST(WriteFileAtomic, RenameOntoADirectoryFailsAndCleansUp) {
    fixtures::TempDir dir;
    // A rename cannot put a file over a directory, so the write gets as far as its last step
    // before it fails.
    dir.write("target/inner", "keep");
    auto st = base::writeFileAtomic(dir.file("target"), "new");
    ASSERT_FALSE(st.ok());
    // rfind from position 0 is a prefix test; the system's own reason behind it is left open.
    EXPECT_EQ(st.error().text().rfind("rename " + dir.file("target") + ": ", 0), 0u)
        << st.error().text();
    EXPECT_EQ(*base::readFile(dir.file("target/inner")), "keep");
    EXPECT_EQ(entries(dir.path()), 1u) << "the temporary file is removed";
}

// Temporaries a crash left behind used to pile up for ever.
TEST(RemoveStaleTemporaries, RemovesOnlyOldFilesOfOurPattern) {
    fixtures::TempDir dir;
    // old sets the file's time into the past, removed is the expected outcome: only an old file
    // whose name ends in .tmp- and exactly six characters goes.
    const struct {
        const char* name;
        bool old;
        bool removed;
    } cases[] = {
        {"clusters.json.tmp-Ab3xZ9", true, true},  {"audit.log.tmp-000000", true, true},
        {"session.json.tmp-abcdefg", true, false},  // seven characters: not ours
        {"audit.log.tmp-A1b2C3", false, false},     // newer than this process: maybe in use
        {"notes.tmp-abc12", true, false},          {"clusters.json", true, false},
        {"x.tmp-abcdef.bak", true, false},
    };
    for (const auto& c : cases) {
        const std::string path = dir.write(c.name, "data");
        if (c.old) {
            // One billion seconds after the epoch, long before this process started.
            struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimes(path.c_str(), past), 0);
        }
    }
    dir.write("sub.tmp-abcdef/inner", "x");  // a directory of that name stays
    EXPECT_EQ(base::removeStaleTemporaries(dir.path()), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::fileExists(dir.file(c.name)), !c.removed);
    }
    EXPECT_TRUE(base::fileExists(dir.file("sub.tmp-abcdef/inner")));
    // A missing directory counts as nothing removed, not as an error.
    EXPECT_EQ(base::removeStaleTemporaries(dir.file("missing")), 0);
}

TEST(RemoveStaleTemporaries, OneFilesTemporariesOnly) {
    fixtures::TempDir dir;
    for (const char* name : {"session.json.tmp-Ab3xZ9", "other.json.tmp-Ab3xZ9", "session.json"}) {
        const std::string path = dir.write(name, "data");
        // All three are old, so only the name can decide which one goes.
        struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimes(path.c_str(), past), 0);
    }
    EXPECT_EQ(base::removeStaleTemporariesOf(dir.file("session.json")), 1);
    EXPECT_FALSE(base::fileExists(dir.file("session.json.tmp-Ab3xZ9")));
    EXPECT_TRUE(base::fileExists(dir.file("other.json.tmp-Ab3xZ9")));
    EXPECT_TRUE(base::fileExists(dir.file("session.json")));
}

// Fails as ::link does on a file system without hard links, with EPERM in errno, to send
// linkOrCopy down its copying path.
int refuseLink(const char*, const char*) {
    errno = EPERM;
    return -1;
}

// On a file system without hard links every backup of an existing file used to fail.
TEST(LinkOrCopy, LinksOrCopiesTheCurrentFile) {
    const struct {
        const char* name;
        base::LinkCall link;
        bool sameInode;
    } cases[] = {{"hard link", ::link, true}, {"links refused: a copy", refuseLink, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        const std::string path = dir.write("f", "old bytes");
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        // A backup already in place: ::link refuses an existing target, so linkOrCopy has to
        // replace it some other way than by linking straight onto it.
        dir.write("f.bak", "stale backup");
        auto kept = base::linkOrCopy(path, dir.file("f.bak"), c.link);
        ASSERT_TRUE(kept.ok()) << kept.error().text();
        // The value tells whether there was a file to keep; for the missing path below it is
        // false, which is no error.
        EXPECT_TRUE(*kept);
        EXPECT_EQ(*base::readFile(dir.file("f.bak")), "old bytes");
        EXPECT_EQ(modeOf(dir.file("f.bak")), 0640u);
        struct stat a {
        }, b{};
        ASSERT_EQ(::stat(path.c_str(), &a), 0);
        ASSERT_EQ(::stat(dir.file("f.bak").c_str(), &b), 0);
        // A hard link shares the inode, a copy gets its own; this shows which way was taken.
        EXPECT_EQ(a.st_ino == b.st_ino, c.sameInode);
        EXPECT_EQ(entries(dir.path()), 2u) << "no temporary stays";

        auto none = base::linkOrCopy(dir.file("missing"), dir.file("missing.bak"), c.link);
        ASSERT_TRUE(none.ok());
        EXPECT_FALSE(*none);
        EXPECT_FALSE(base::fileExists(dir.file("missing.bak")));
    }
    // A copy that cannot be made reports its own cause, not the refused link.
    fixtures::TempDir dir;
    dir.write("d/inner", "x");
    auto bad = base::linkOrCopy(dir.file("d"), dir.file("d.bak"), refuseLink);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), dir.file("d") + " is not a regular file");
    // A FIFO is refused at once instead of waiting for a writer.
    fixtures::WatchedFifo watched(dir.file("fifo"));
    ASSERT_TRUE(watched.made());
    const std::string& fifo = watched.path();
    auto waited = base::linkOrCopy(fifo, dir.file("fifo.bak"), refuseLink);
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().text(), fifo + " is not a regular file");
}

TEST(WriteFileAtomic, MissingDirectoryFails) {
    fixtures::TempDir dir;
    auto st = base::writeFileAtomic(dir.file("no/such/f"), "x");
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().text().find("no such file or directory"), std::string::npos);
}

// A write that fails half-way (the file size limit hits after some bytes) keeps the old file.
TEST(WriteFileAtomic, FailedWriteLeavesTheOldFile) {
    fixtures::TempDir dir;
    auto path = dir.write("f", "old content");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Beyond the limit the system sends SIGXFSZ, which by default ends the process; ignored, it
    // lets the write fail with an error.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges. Of the 100000
    // bytes 4096 fit, and the write fails with part of them on disk.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto st = base::writeFileAtomic(path, std::string(100000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().text().find("write "), std::string::npos) << st.error().text();
    EXPECT_EQ(*base::readFile(path), "old content");
    EXPECT_EQ(entries(dir.path()), 1u) << "the temporary file is removed";
}

TEST(WriteFileAtomic, UnwritableDirectoryLeavesTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    fixtures::TempDir dir;
    auto path = dir.write("f", "old");
    ::chmod(dir.path().c_str(), 0500);
    // Mode 0500 forbids new names in the directory, so the temporary file cannot be created.
    auto st = base::writeFileAtomic(path, "new");
    ::chmod(dir.path().c_str(), 0700);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(*base::readFile(path), "old");
}

TEST(SameEntry, SameDirectoryAndNameWhetherOrNotItExists) {
    fixtures::TempDir dir;
    dir.write("cfg/here", "x");
    ASSERT_EQ(::symlink(dir.file("cfg").c_str(), dir.file("alias").c_str()), 0);
    const std::string cfg = dir.file("cfg");
    // Paths are compared by directory and last name, so later.json need not exist:
    // cfg/./later.json and cfg//later.json both mean later.json in cfg. A missing directory cannot
    // be looked up on disk, which leaves the tidied text to compare.
    const struct {
        const char* name;
        std::string a, b;
        bool same;
    } cases[] = {
        {"existing file", cfg + "/here", cfg + "/here", true},
        {"not yet created", cfg + "/later.json", cfg + "/later.json", true},
        {"dot and repeated slashes", cfg + "/./later.json", cfg + "//later.json", true},
        {"through a linked directory", dir.file("alias/later.json"), cfg + "/later.json", true},
        {"missing directory, same text", dir.file("no/dir/x"), dir.file("no/./dir/x"), true},
        {"other name", cfg + "/later.json", cfg + "/later.json.bak", false},
        {"other directory", dir.file("later.json"), cfg + "/later.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::sameEntry(c.a, c.b), c.same);
    }
}

TEST(FileExists, FilesDirectoriesAndNothing) {
    fixtures::TempDir dir;
    EXPECT_TRUE(base::fileExists(dir.path()));
    // write returns the path it made; an empty file exists as well.
    EXPECT_TRUE(base::fileExists(dir.write("f", "")));
    EXPECT_FALSE(base::fileExists(dir.file("missing")));
}

// Two files moved aside within one second must not land on one name, the second over the first.
TEST(MoveAside, FreeNamesAndTheRenameError) {
    fixtures::TempDir dir;
    const std::string path = dir.write("session.json", "one");
    auto first = base::moveAside(path, ".damaged-");
    ASSERT_TRUE(first.ok()) << first.error().text();
    // Only the start is fixed, since the rest of the name depends on the clock.
    EXPECT_EQ(first->rfind(path + ".damaged-", 0), 0u) << *first;
    EXPECT_FALSE(base::fileExists(path));
    dir.write("session.json", "two");
    // The clock may have turned between the moves; then the second name is free anyway.
    auto second = base::moveAside(path, ".damaged-");
    ASSERT_TRUE(second.ok()) << second.error().text();
    EXPECT_NE(*second, *first);
    // Within the same second the second name is the first with "-2" behind it; after a turn of the
    // clock the two differ in the time and this check does not apply.
    if (second->rfind(*first, 0) == 0) EXPECT_EQ(*second, *first + "-2");
    EXPECT_EQ(*base::readFile(*first), "one");
    EXPECT_EQ(*base::readFile(*second), "two");

    auto missing = base::moveAside(dir.file("none"), ".damaged-");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "rename " + dir.file("none") + ": no such file or directory");
}

}  // namespace
