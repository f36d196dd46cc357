// Tests that a start which cannot take its folder's instance lock, for whatever reason, is
// refused before it reads or writes anything there.
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "core/app.h"
#include "core/config.h"
#include "fixtures/entry_process.h"
#include "fixtures/tempdir.h"
#include "fixtures/watched_fifo.h"

namespace {

// A lock that failed other than "held by another" let the start go on unlocked: a directory
// at instance.lock let two windows share a folder, and a dangling link made a file elsewhere.
TEST(InstanceLock, AnyFailureToTakeItRefusesTheStartAndChangesNothing) {
    enum class Kind { Directory, LinkToFile, DanglingLink, Fifo };
    const struct {
        const char* name;
        Kind kind;
        std::string why;
    } cases[] = {
        {"a directory", Kind::Directory, "a directory, not a file"},
        {"a link to a file elsewhere", Kind::LinkToFile, "a symbolic link, not a file"},
        {"a link to nothing", Kind::DanglingLink, "a symbolic link, not a file"},
        {"a FIFO", Kind::Fifo, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir tmp;
        const std::string dir = tmp.file("cfg");
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        const std::string lock = dir + "/" + core::kInstanceLockName;
        const std::string outside = tmp.file("elsewhere");
        // A lock opened so that it waits on a FIFO fails by name instead of hanging the run.
        std::optional<fixtures::WatchedFifo> fifo;
        switch (c.kind) {
            case Kind::Directory:
                ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
                break;
            case Kind::LinkToFile:
                tmp.write("elsewhere", "");
                ASSERT_EQ(::symlink(outside.c_str(), lock.c_str()), 0);
                break;
            case Kind::DanglingLink:
                ASSERT_EQ(::symlink(outside.c_str(), lock.c_str()), 0);
                break;
            case Kind::Fifo:
                fifo.emplace(lock);
                ASSERT_TRUE(fifo->made());
                break;
        }
        // A backup no journal names: a start that went on would remove it.
        tmp.write("cfg/audit.log.import-old", "old\n");
        const auto before = fixtures::folder(tmp.path());

        auto app = core::NewApp(core::Config{dir});
        ASSERT_FALSE(app.ok());
        EXPECT_EQ(app.error().text(),
                  "cannot take the instance lock " + lock + ": lock " + lock + ": " + c.why);
        EXPECT_EQ(fixtures::folder(tmp.path()), before) << "nothing made, read away or removed";
    }
}

// A root-owned instance.lock left by one start under sudo: the user's next start went on
// without the lock. The real program now ends with one line saying what to do. Run as root,
// the start runs as "nobody" on a folder of its own; else the file is made unreadable.
TEST(InstanceLock, AFileTheStartCannotOpenEndsItWithWhatToDo) {
    if (::access(fixtures::entryBinary().c_str(), X_OK) != 0) GTEST_SKIP() << "tavelund not built";
    const bool root = ::geteuid() == 0;
    const int nobody = 65534;
    fixtures::TempDir tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const std::string home = tmp.file("home");
    const std::string dir = home + "/.config/tavelund";
    ASSERT_TRUE(base::makeDirAll(dir).ok());
    const std::string lock = dir + "/" + core::kInstanceLockName;
    tmp.write("home/.config/tavelund/instance.lock", "");
    tmp.write("home/.config/tavelund/audit.log.import-old", "old\n");
    if (root) {
        for (const std::string& p : {home, home + "/.config", dir, dir + "/audit.log.import-old"})
            ASSERT_EQ(::chown(p.c_str(), nobody, nobody), 0) << p;
    } else {
        ASSERT_EQ(::chmod(lock.c_str(), 0), 0);
    }
    const auto before = fixtures::folder(home);

    const auto run = fixtures::runEntry(home, {.env = {}, .uid = root ? nobody : -1});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(" cannot take the instance lock " + lock + ": open " + lock +
                           ": permission denied"),
              std::string::npos)
        << run.err;
    if (root) {
        EXPECT_NE(run.err.find("; the file belongs to another user (uid 0), left by a start as "
                               "that user: remove it and start again\n"),
                  std::string::npos)
            << run.err;
    }
    EXPECT_EQ(fixtures::folder(home), before);
}

}  // namespace
