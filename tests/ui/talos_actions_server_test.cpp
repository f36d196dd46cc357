// The Talos actions on a real App against the test Talos server over mutual TLS: version,
// reboot and the machine configuration read reach the node and the audit log.
#include <fstream>

#include <gtest/gtest.h>

#include "core/app.h"
#include "fixtures/talos_server/talos_server.h"
#include "fixtures/tempdir.h"
#include "ui/talos_actions.h"

namespace ui {
namespace {

// Runs three Talos actions in turn against one node and checks each in three places: the effects
// handed back, the requests the server saw and the lines of audit.log. The profile must be stored
// and made active before the first action, since the actions and their audit entries name the
// active cluster. An action only returns its audit entry; record passes it to the App, so a
// skipped record call would leave the log a line short. The log is read once, after the last
// action, and a file that can't be opened reads as no lines.
std::vector<std::string> auditLines(const std::string& dir) {
    std::ifstream in(dir + "/audit.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(TalosActionsServer, VersionRebootAndConfigOverMutualTLS) {
    fixtures::TalosTestServer server;
    fixtures::TalosNode node;
    node.tag = "v1.13.2";
    node.sha = "9f8e7d6c";
    node.machineConfigs = {{"persistent", "version: v1alpha1\nmachine:\n  type: worker\n"}};
    server.setNode("10.5.0.3", node);

    fixtures::TempDir dir;
    const std::string cfgDir = dir.file("cfg");
    auto app = core::NewApp(core::Config{cfgDir});
    ASSERT_TRUE(app.ok()) << app.error().text();
    core::ClusterProfile profile;
    profile.ID = "talos-1";
    profile.Name = "Talos One";
    profile.TalosConfig = dir.write("talosconfig", server.talosconfig({"10.5.0.3"}));
    const base::Context ctx = base::Context::background();
    ASSERT_TRUE((*app)->ClusterStore->Upsert(ctx, profile).ok());
    (*app)->SetActiveCluster("talos-1");

    TalosInputs in;
    in.node = "10.5.0.3";
    // Each call answers true to whatever the action asks, so Reboot goes ahead with no dialog, and
    // the active cluster is looked up when the action wants it.
    auto run = [&](const char* label) {
        return runTalosAction(
            *findTalosAction(label), in, **app, ctx, [](const std::string&) { return true; },
            [&] { return (*app)->GetActiveCluster(); });
    };
    // A missing audit entry ends only this lambda; the test goes on, and the count of log lines
    // fails too.
    auto record = [&](const TalosEffects& fx) {
        ASSERT_TRUE(fx.audit.has_value());
        (*app)->RecordAudit(ctx, fx.audit->action, (*app)->GetActiveCluster(), fx.audit->target,
                            fx.audit->err);
    };

    TalosEffects fx = run("Version");
    EXPECT_EQ(fx.output, "Talos version: v1.13.2 9f8e7d6c");
    EXPECT_EQ(fx.status, "Version fetched");
    record(fx);

    fx = run("Reboot");
    EXPECT_EQ(fx.status, "Talos reboot requested");
    record(fx);

    fx = run("Get Config");
    EXPECT_EQ(fx.output, "version: v1alpha1\nmachine:\n  type: worker\n");
    EXPECT_EQ(fx.status, "Talos config fetched");
    record(fx);

    std::vector<std::string> methods;
    for (const fixtures::TalosRequest& r : server.requests()) {
        methods.push_back(r.method);
        EXPECT_EQ(r.node, "10.5.0.3") << r.method;
    }
    // Comparing the whole list catches an extra, missing or reordered request; Get Config arrives
    // as "Get".
    EXPECT_EQ(methods, (std::vector<std::string>{"Version", "Reboot", "Get"}));

    auto lines = auditLines(cfgDir);
    // Stops here on a wrong count, so the loop can't index past the three expected actions.
    ASSERT_EQ(lines.size(), 3u);
    const char* actions[] = {"ui.talos.version", "ui.talos.reboot", "ui.talos.config-get"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(std::string("\"") + actions[i] + "\""), std::string::npos)
            << lines[i];
        EXPECT_NE(lines[i].find("\"talos-1\""), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("\"ok\""), std::string::npos) << lines[i];
    }
}

}  // namespace
}  // namespace ui
