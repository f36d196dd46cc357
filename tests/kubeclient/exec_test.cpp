// Exec over WebSocket against the test API server: channels, exit codes, refused upgrades.
#include "kubeclient/exec.h"

#include <mutex>

#include <gtest/gtest.h>

#include "fixtures/kube_api_server/kube_api_server.h"
#include "server_fixture.h"

namespace kubeclient {
namespace {

class ExecTest : public ServerTest {};

TEST_F(ExecTest, CapturesStdoutAndStderrApartWithTheExitCode) {
    std::vector<std::string> seenCommand;
    std::string seenContainer;
    std::mutex mu;
    server->setExecHandler([&](const std::vector<std::string>& cmd, const std::string& container) {
        std::lock_guard lock(mu);
        seenCommand = cmd;
        seenContainer = container;
        fixtures::ExecResult r;
        r.stdoutText = "out & more\n";
        r.stderrText = "warn\n";
        r.exitCode = cmd.size() > 2 && cmd[2] == "exit 2" ? 2 : 0;
        return r;
    });
    auto ok = exec(*client, ctx, "default", "web-1", "web", {"sh", "-c", "echo hi; echo x >&2"});
    ASSERT_TRUE(ok.ok()) << ok.error().text();
    EXPECT_EQ(ok->stdoutText, "out & more\n");
    EXPECT_EQ(ok->stderrText, "warn\n");
    EXPECT_FALSE(ok->exitError.has_value());
    {
        std::lock_guard lock(mu);
        EXPECT_EQ(seenCommand, (std::vector<std::string>{"sh", "-c", "echo hi; echo x >&2"}));
        EXPECT_EQ(seenContainer, "web");
    }

    auto failed = exec(*client, ctx, "default", "web-1", "", {"sh", "-c", "exit 2"});
    ASSERT_TRUE(failed.ok()) << failed.error().text();
    ASSERT_TRUE(failed->exitError.has_value());
    EXPECT_EQ(failed->exitError->text(), "command terminated with exit code 2");
    EXPECT_EQ(failed->exitCode, 2);
    EXPECT_EQ(failed->stdoutText, "out & more\n");
}

TEST_F(ExecTest, RefusedUpgradeIsTheServersError) {
    auto r = exec(*client, ctx, "default", "ghost", "", {"true"});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(base::ErrorKind::NotFound)) << r.error().text();
    EXPECT_NE(r.error().text().find("ghost"), std::string::npos) << r.error().text();

    auto bad = exec(*client, ctx, "default", "../x", "", {"true"});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "invalid resource name \"../x\": [may not contain '/']");
}

}  // namespace
}  // namespace kubeclient
