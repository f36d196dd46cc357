// Tests of the whole-file lock: one holder at a time, released with its holder.
#include "base/file_lock.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "fixtures/tempdir.h"

namespace base {
namespace {

TEST(FileLock, OneHolderAtATimeUntilItGoes) {
    fixtures::TempDir dir;
    const std::string path = dir.file("instance.lock");
    {
        auto first = FileLock::tryLockFile(path);
        ASSERT_TRUE(first.ok()) << first.error().text();
        EXPECT_TRUE(first->held());
        auto second = FileLock::tryLockFile(path);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error().text(), "lock " + path + ": held by another process");
        EXPECT_TRUE(second.error().is(ErrorKind::Conflict));

        // A moved lock is still the one lock.
        FileLock moved = std::move(*first);
        EXPECT_FALSE(first->held());
        EXPECT_FALSE(FileLock::tryLockFile(path).ok());
    }
    EXPECT_TRUE(FileLock::tryLockFile(path).ok()) << "released with its holder";
    EXPECT_EQ(readFile(path).value(), "") << "the lock writes nothing into its file";
}

// The system releases the lock of a process that dies, also by SIGKILL.
TEST(FileLock, ADeadHoldersLockIsFree) {
    fixtures::TempDir dir;
    const std::string path = dir.file("instance.lock");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto held = FileLock::tryLockFile(path);
        const char c = held.ok() ? 'y' : 'n';
        [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(c, 'y');
    EXPECT_FALSE(FileLock::tryLockFile(path).ok());
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    EXPECT_TRUE(FileLock::tryLockFile(path).ok());
}

}  // namespace
}  // namespace base
