// The App on a link where bytes cost time: compressed answers, cut answers, a budget spent while
// the server was still sending, and one connection per call.
#include <chrono>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "core/app.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kube/clientgo_service.h"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

class AppKubeLink : public ::testing::Test {
  protected:
    void SetUp() override { start({}); }

    void start(fixtures::KubeServerOptions opts) {
        server = fixtures::KubeApiServer::start(opts);
        ASSERT_NE(server, nullptr);
        // Enough pods, with values that vary as a real cluster's do, for a list over 128 KiB.
        for (int i = 0; i < 800; ++i) {
            const std::string n = std::to_string(i);
            server->addObject(boost::json::parse(
                                  R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"p-)" + n +
                                  R"(","namespace":"big","uid":"9f1c-)" + std::to_string(i * 7919) +
                                  R"(","labels":{"app":"a)" + std::to_string(i % 13) +
                                  R"("}},"spec":{"nodeName":"node-)" + std::to_string(i % 7) +
                                  R"(","containers":[{"name":"c","image":"img:)" + n +
                                  R"("}]},"status":{"phase":")" +
                                  (i % 5 == 0 ? "Pending" : "Running") + R"(","podIP":"10.0.)" +
                                  std::to_string(i / 200) + "." + std::to_string(i % 200) +
                                  R"("}})")
                                  .as_object());
        }
        plain = server->writeKubeconfig(dir.file("kubeconfig"));
        std::string text = base::readFile(plain).value();
        const auto at = text.find("    server: ");
        ASSERT_NE(at, std::string::npos);
        text.insert(at, "    disable-compression: true\n");
        uncompressed = dir.write("kubeconfig-uncompressed", text);
        kubeconfig = plain;
        app.Kube = kube::NewClientGoService(
            [this](const base::Context&) -> base::Result<std::vector<kube::ClusterProfile>> {
                return std::vector<kube::ClusterProfile>{{"c1", "Test", kubeconfig}};
            });
        app.SetActiveCluster("c1");
    }

    fixtures::TempDir dir;
    std::unique_ptr<fixtures::KubeApiServer> server;
    std::string plain, uncompressed, kubeconfig;
    core::App app{core::Config{"/nonexistent"}};
    base::Context ctx = base::Context::background();
};

TEST_F(AppKubeLink, ListsAreTheSameWithCompressionOnAndOff) {
    kubeconfig = plain;
    server->clearRequests();
    auto gzipped = app.KubeListWithStatus(ctx, "pods:big");
    ASSERT_TRUE(gzipped.ok()) << gzipped.error().text();
    for (const auto& r : server->requests())
        EXPECT_EQ(r.headers.count("accept-encoding") ? r.headers.at("accept-encoding") : "", "gzip")
            << r.target;

    kubeconfig = uncompressed;
    server->clearRequests();
    auto whole = app.KubeListWithStatus(ctx, "pods:big");
    ASSERT_TRUE(whole.ok()) << whole.error().text();
    // The cluster entry's disable-compression: no request asks for gzip.
    for (const auto& r : server->requests())
        EXPECT_EQ(r.headers.count("accept-encoding"), 0u) << r.target;

    EXPECT_EQ(gzipped->names.size(), 800u);
    EXPECT_EQ(gzipped->names, whole->names);
    EXPECT_EQ(gzipped->statuses, whole->statuses);
}

// A list cut by the link inside its compressed body is an error, and no part of it is shown as
// the list.
TEST_F(AppKubeLink, ACutCompressedListFailsWithUnexpectedEOF) {
    fixtures::Fault cut;
    cut.dropMidStream = true;
    server->injectFault("/api/v1/namespaces/big/pods", cut);
    auto r = app.KubeListWithStatus(ctx, "pods:big");
    ASSERT_FALSE(r.ok()) << r->names.size() << " names shown";
    EXPECT_THAT(r.error().text(), HasSubstr("Get \"" + server->url() +
                                            "/api/v1/namespaces/big/pods\": unexpected EOF"));
}

// A budget spent while the server was still sending says so, with what had come; "no answer"
// is for a server that sent nothing.
TEST_F(AppKubeLink, TheBudgetSaysTheServerWasStillAnswering) {
    fixtures::Fault steady;
    // Its first 512 bytes take ten seconds, far past the budget, and its first two go at once.
    steady.trickle = std::chrono::milliseconds(40);
    server->injectFault("/api/v1/namespaces/default/pods/web-1", steady);
    auto [budget, cancel] = base::withTimeout(ctx, std::chrono::seconds(2));
    auto r = app.KubeGetResourceYAML(budget, "pods:default", "web-1");
    cancel();
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().text(),
                MatchesRegex(".*Get \"" + server->url() +
                             "/api/v1/namespaces/default/pods/web-1\": " + server->url() +
                             " was still answering after 2s \\([0-9]+ B received\\)"));
    EXPECT_TRUE(r.error().is(base::ErrorKind::DeadlineExceeded));
}

// Discovery and the request of one call share one kept-alive connection.
TEST_F(AppKubeLink, OneCallOpensOneConnection) {
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated discovery" : "plain discovery");
        fixtures::KubeServerOptions opts;
        opts.aggregatedDiscovery = aggregated;
        start(opts);
        const size_t before = server->connectionsAccepted();
        auto r = app.KubeGetResourceYAML(ctx, "pods:default", "web-1");
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(server->connectionsAccepted() - before, 1u);
    }
}

// An action that reads an object and then applies a manifest of several documents asks the
// server's discovery once, as its other calls do; a kind in a version that is not its group's
// preferred one still resolves.
TEST_F(AppKubeLink, OneActionsApplyDiscoversOnce) {
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated discovery" : "plain discovery");
        fixtures::KubeServerOptions opts;
        opts.aggregatedDiscovery = aggregated;
        start(opts);
        server->addApiResource({"autoscaling/v1",
                                "horizontalpodautoscalers",
                                "horizontalpodautoscaler",
                                "HorizontalPodAutoscaler",
                                true,
                                {"create", "get", "list", "update"}});
        const std::string manifest =
            "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: a\n  namespace: default\n"
            "---\napiVersion: v1\nkind: Service\nmetadata:\n  name: b\n  namespace: default\n"
            "spec:\n  ports:\n  - port: 80\n"
            "---\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: c\n  namespace: default\n";
        const std::string old =
            "apiVersion: autoscaling/v1\nkind: HorizontalPodAutoscaler\nmetadata:\n  name: h\n"
            "  namespace: default\nspec:\n  maxReplicas: 2\n  scaleTargetRef:\n"
            "    kind: Deployment\n    name: web\n";
        server->clearRequests();
        const base::Context action = core::App::ActionContext(ctx);
        auto yaml = app.KubeGetResourceYAML(action, "pods:default", "web-1");
        ASSERT_TRUE(yaml.ok()) << yaml.error().text();
        auto applied = app.KubeApply(action, manifest);
        ASSERT_TRUE(applied.ok()) << applied.error().text();
        auto dry = app.KubeDryRun(action, manifest);
        ASSERT_TRUE(dry.ok()) << dry.error().text();
        EXPECT_THAT(*dry, HasSubstr("ConfigMap/c (UPDATE)"));
        size_t discoveries = 0;
        for (const auto& r : server->requests()) discoveries += r.target == "/apis" ? 1 : 0;
        EXPECT_EQ(discoveries, 1u);
        EXPECT_TRUE(server->getObject("/api/v1/namespaces/default/configmaps/c").has_value());
        auto older = app.KubeDryRun(action, old);
        ASSERT_TRUE(older.ok()) << older.error().text();
        EXPECT_THAT(*older, HasSubstr("HorizontalPodAutoscaler/h (CREATE)"));
    }
}

// A dashboard probe cut while the server was still sending the pods list read "no answer within
// 5s", as if the server had been silent.
TEST_F(AppKubeLink, AProbeCutWhileTheServerSendsSaysSo) {
    fixtures::Fault steady;
    steady.trickle = std::chrono::milliseconds(40);  // as above: ten seconds, two bytes at once
    steady.times = -1;
    server->injectFault("/api/v1/pods", steady);
    // The other three lists answer meanwhile: a trickling answer holds no other request.
    app.HealthProbeLimit = std::chrono::seconds(2);
    auto answers = app.KubeClusterHealthSummariesFor(ctx, {"c1"});
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_FALSE(answers[0].ok());
    EXPECT_THAT(answers[0].error().text(),
                MatchesRegex(".*" + server->url() +
                             " was still answering after 2s \\([0-9]+ B received\\)"));
}

}  // namespace
