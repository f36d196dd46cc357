// App's plugin operations: listing, finding a plugin by exact id, passing the active cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "fixtures/tempdir.h"

namespace {

class PlainPlugin final : public plugins::Plugin {
  public:
    std::vector<std::string> Capabilities() const override { return {}; }
    std::string ID() const override { return "plain"; }
    std::string Name() const override { return "Plain"; }
};

class EchoPlugin final : public plugins::ActionPlugin {
  public:
    std::vector<plugins::Action> Actions() const override { return {{"echo", "Echo", "", true}}; }
    std::vector<std::string> Capabilities() const override { return {}; }
    std::string ID() const override { return "echo.plugin"; }
    std::string Name() const override { return "Echo"; }
    base::Result<std::string> Run(const base::Context&, const std::string& action,
                                  const std::string& cluster, const plugins::Args& args) override {
        if (action == "fail") return base::Error("plugin failed", base::ErrorKind::Invalid);
        std::string out = action + "|" + cluster;
        for (const auto& [k, v] : args) out += "|" + k + "=" + v;
        return out;
    }
};

struct AppPlugins : ::testing::Test {
    AppPlugins() : app(core::Config{"/nonexistent"}) {
        app.Plugins = plugins::NewRegistry();
        EXPECT_TRUE(app.Plugins->Register(std::make_shared<PlainPlugin>()).ok());
        EXPECT_TRUE(app.Plugins->Register(std::make_shared<EchoPlugin>()).ok());
    }
    core::App app;
    base::Context ctx = base::Context::background();
};

TEST_F(AppPlugins, RunPassesEverythingThrough) {
    const struct {
        const char* name;
        std::string active, plugin, action;
        plugins::Args args;
        std::string want;  // report, or "error: " and the error
    } cases[] = {
        {"active cluster and args", "c1", "echo.plugin", "echo", {{"a", "1"}}, "echo|c1|a=1"},
        {"no active cluster still runs", "", "echo.plugin", "echo", {}, "echo|"},
        {"unknown action reaches the plugin", "c1", "echo.plugin", "nope", {}, "nope|c1"},
        {"plugin error unchanged", "c1", "echo.plugin", "fail", {}, "error: plugin failed"},
        {"id differs in case",
         "c1",
         "Echo.Plugin",
         "echo",
         {},
         "error: plugin not found: Echo.Plugin"},
        {"id is not trimmed",
         "c1",
         " echo.plugin",
         "echo",
         {},
         "error: plugin not found:  echo.plugin"},
        {"plugin without actions",
         "c1",
         "plain",
         "echo",
         {},
         "error: plugin has no actions: plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.SetActiveCluster(c.active);
        auto got = app.RunPluginAction(ctx, c.plugin, c.action, c.args);
        EXPECT_EQ(got.ok() ? *got : "error: " + got.error().text(), c.want);
    }
}

TEST_F(AppPlugins, ListAndNoRegistry) {
    std::vector<std::string> ids;
    for (const auto& p : app.ListPlugins()) ids.push_back(p->ID());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"echo.plugin", "plain"}));

    app.Plugins.reset();
    EXPECT_TRUE(app.ListPlugins().empty());
    auto got = app.RunPluginAction(ctx, "echo.plugin", "echo", {});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), "plugin registry is not initialized");
}

TEST(NewAppPlugins, RegistersTheFourBuiltins) {
    fixtures::TempDir dir;
    auto app = core::NewApp(core::Config{dir.file("cfg")});
    ASSERT_TRUE(app.ok()) << app.error().text();
    ASSERT_TRUE((*app)->Kube);
    ASSERT_TRUE((*app)->Talos);
    std::vector<std::string> ids;
    for (const auto& p : (*app)->ListPlugins()) ids.push_back(p->ID());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"core.cluster-summary", "core.namespace-inventory",
                                             "core.node-overview", "core.pod-debug"}));

    // With no stored profile every Kubernetes call falls back to the empty in-memory service.
    (*app)->SetActiveCluster("c1");
    auto report =
        (*app)->RunPluginAction(base::Context::background(), "core.node-overview", "overview", {});
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().text(), "list nodes: unknown cluster: c1");
}

}  // namespace
