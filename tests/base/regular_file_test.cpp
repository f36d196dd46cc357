// Bounded reads of outside files: what is refused, at once, and what is read.
#include "base/regular_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixtures/tempdir.h"
#include "fixtures/watched_fifo.h"

namespace base {
namespace {

// A FIFO as kubeconfig froze the window for good; /dev/zero and huge files ran out of memory.
TEST(ReadRegularFile, RefusesWhatIsNotAPlainFileOfFittingSize) {
    fixtures::TempDir dir;
    fixtures::WatchedFifo watched(dir.file("fifo"));
    // Checked before the table runs: with no FIFO at that path, the first case would meet a
    // missing file and fail with a different message.
    ASSERT_TRUE(watched.made());
    const std::string& fifo = watched.path();
    // Eleven bytes against the limit of 10 passed below, so this is the smallest file that must be
    // refused.
    const std::string big = dir.write("big", std::string(11, 'x'));
    const struct {
        const char* name;
        std::string path;
        std::string want;
    } cases[] = {
        {"fifo without a writer", fifo, fifo + " is not a regular file"},
        {"directory", dir.path(), dir.path() + " is not a regular file"},
        {"endless device", "/dev/zero", "/dev/zero is not a regular file"},
        {"past the limit", big, big + " is larger than 10 bytes"},
        {"missing", dir.file("absent"),
         "open " + dir.file("absent") + ": no such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = readRegularFile(c.path, 10);
        // A fatal check, because error() on the next line has a meaning only for a failed result.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), c.want);
    }
    // The table compares message text; this checks the kind, which lets a caller tell a missing
    // file from other failures.
    EXPECT_TRUE(readRegularFile(dir.file("absent"), 10).error().is(ErrorKind::NotFound));
}

TEST(ReadRegularFile, ReadsFilesUpToTheLimitAndThroughSymlinks) {
    fixtures::TempDir dir;
    // Exactly as long as the limit, which shows that the bound is inclusive.
    const std::string exact = dir.write("exact", "0123456789");
    const std::string empty = dir.write("empty", "");
    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(exact.c_str(), link.c_str()), 0);
    EXPECT_EQ(readRegularFile(exact, 10).value(), "0123456789");
    EXPECT_EQ(readRegularFile(link, 10).value(), "0123456789");
    EXPECT_EQ(readRegularFile(empty, 10).value(), "");
    // A limit of 1u << 20 is 1048576 bytes and is written as "1 MiB" in the message, while the
    // limit of 10 above is written in bytes.
    EXPECT_EQ(
        readRegularFile(dir.write("mib", std::string(2u << 20, 'a')), 1u << 20).error().text(),
        dir.file("mib") + " is larger than 1 MiB");
}

}  // namespace
}  // namespace base
