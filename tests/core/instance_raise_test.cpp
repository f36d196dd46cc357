// Tests of the instance socket: only this user's one request is heard.
#include "core/instance_raise.h"

#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "base/local_messages.h"
#include "core/config.h"
#include "fixtures/tempdir.h"

namespace {

// Only the one request of this user counts: other datagrams on the socket raise nothing, and a
// second start without a running window still ends as it did.
TEST(InstanceRaise, OnlyThisUsersRequestIsHeard) {
    fixtures::TempDir dir;
    auto sock = core::listenForRaise(dir.path());
    ASSERT_TRUE(sock.ok()) << sock.error().text();
    const std::string path = dir.file(core::kInstanceSocketName);
    for (const char* noise : {"", "raise", "tavelund: raise window\nand more"})
        ASSERT_TRUE(base::sendLocalMessage(path, noise).ok());
    EXPECT_FALSE(core::raiseRequested(*sock));
    ASSERT_TRUE(core::askToRaise(dir.path()).ok());
    EXPECT_TRUE(core::raiseRequested(*sock));
    EXPECT_FALSE(core::raiseRequested(*sock)) << "heard once";

    // Another user's request is dropped: run as root, the sender becomes "nobody".
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);  // past the file's mode, to the credentials
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            ::_exit(core::askToRaise(dir.path()).ok() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_FALSE(core::raiseRequested(*sock)) << "another user's request";
    }

    *sock = base::LocalMessageSocket();
    EXPECT_FALSE(base::fileExists(path)) << "the socket goes with its window";
    EXPECT_FALSE(core::askToRaise(dir.path()).ok());
}

// A configuration directory deep enough that its socket's path does not fit an address.
TEST(InstanceRaise, WorksInADeepFolder) {
    fixtures::TempDir tmp;
    const std::string dir = tmp.file(std::string(60, 'd') + "/" + std::string(60, 'e'));
    ASSERT_TRUE(base::makeDirAll(dir).ok());
    auto sock = core::listenForRaise(dir);
    ASSERT_TRUE(sock.ok()) << sock.error().text();
    EXPECT_TRUE(base::fileExists(dir + "/" + core::kInstanceSocketName));
    ASSERT_TRUE(core::askToRaise(dir).ok());
    EXPECT_TRUE(core::raiseRequested(*sock));
}

}  // namespace
