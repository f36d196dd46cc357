// The limits a user meets: how long the window waits for a server, a dashboard probe, a
// credential plugin or a child program. Tests lower them, so only this one sees a default move.
#include <chrono>

#include <gtest/gtest.h>

#include "base/process.h"
#include "core/app.h"
#include "fixtures/tempdir.h"
#include "kubeclient/transport.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(DefaultLimits, AreTheOnesTheWindowPromises) {
    fixtures::TempDir tmp;
    auto app = core::NewApp(core::Config{tmp.file("tavelund")});
    ASSERT_TRUE(app.ok()) << app.error().text();
    const kubeclient::TimeLimits t = kubeclient::timeLimits();
    const base::ProgramLimits p = base::programLimits();
    const struct {
        const char* name;
        milliseconds got, want;
    } cases[] = {
        {"connect", t.connect, seconds(30)},
        {"tls handshake", t.handshake, seconds(10)},
        {"silence of a server", t.silence, seconds(30)},
        {"credential plugin", t.credentialPlugin, minutes(2)},
        {"one action's budget", (*app)->ActionLimit, seconds(30)},
        {"dashboard probe", (*app)->HealthProbeLimit, seconds(5)},
        {"program that reads", p.read, seconds(30)},
        {"program that changes", p.change, minutes(5)},
        {"program's grace after SIGTERM", p.grace, seconds(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

}  // namespace
