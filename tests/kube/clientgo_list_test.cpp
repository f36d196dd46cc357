// Listing with status: scopes, label selectors, errors and the status word of each kind.
#include "kube/clientgo_service.h"

#include <gtest/gtest.h>

#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kube/clientgo_internal.h"

namespace kube {
namespace {

namespace json = base::json;

// Covers listing from two sides: the rule that turns one object into a status word, and the
// service calls that resolve a typed resource name, pick the scope, send the list and return names
// with statuses. The table below feeds objects straight to the rule without a server. The fixture
// tests run the service against a test server and also inspect the requests it received, and the
// last test uses an address where nothing listens. The type word as typed matters throughout: it
// selects the status rule and appears in list errors.
TEST(ExtractStatusTest, StatusWordPerKind) {
    // Jobs are tested in the order succeeded, active, failed, so active 1 with failed 2 is
    // Running. Deployments and their like are Ready when the ready count is above zero and not
    // below replicas: 2 of 3 and 0 of 0 are NotReady, 1 of 0 is Ready. Replicas given as the text
    // "2" are ignored, since 1 of 2 would be NotReady.
    const struct {
        const char* name;
        // Matched as the plural resource name. Short and singular forms such as deploy and pod
        // have no rule and give an empty word, whatever the object holds.
        std::string type;
        const char* object;
        std::string want;
    } cases[] = {
        {"pod phase", "pods", R"({"status":{"phase":"Running"}})", "Running"},
        {"pod without phase", "pods", R"({"status":{}})", ""},
        {"pod phase not a text", "pods", R"({"status":{"phase":3}})", ""},
        {"claim phase", "persistentvolumeclaims", R"({"status":{"phase":"Bound"}})", "Bound"},
        {"job succeeded wins", "jobs", R"({"status":{"succeeded":1,"failed":2}})", "Succeeded"},
        {"job active", "jobs", R"({"status":{"active":1,"failed":2}})", "Running"},
        {"job failed", "jobs", R"({"status":{"failed":2}})", "Failed"},
        {"job without counts", "jobs", R"({})", "Pending"},
        {"node ready", "nodes", R"({"status":{"conditions":[7,{"type":"Ready","status":"True"}]}})",
         "Ready"},
        {"node ready unknown", "nodes",
         R"({"status":{"conditions":[{"type":"Ready","status":"Unknown"}]}})", "NotReady"},
        {"node without ready condition", "nodes",
         R"({"status":{"conditions":[{"type":"MemoryPressure","status":"False"}]}})", "Unknown"},
        {"node without conditions", "nodes", R"({})", "Unknown"},
        {"deployment short", "deployments",
         R"({"spec":{"replicas":3},"status":{"readyReplicas":2}})", "NotReady"},
        {"deployment full", "deployments",
         R"({"spec":{"replicas":3},"status":{"readyReplicas":3}})", "Ready"},
        {"deployment scaled to zero", "deployments", R"({"spec":{"replicas":0}})", "NotReady"},
        {"replica set over-ready", "replicasets",
         R"({"spec":{"replicas":0},"status":{"readyReplicas":1}})", "Ready"},
        {"replicas not an integer", "statefulsets",
         R"({"spec":{"replicas":"2"},"status":{"readyReplicas":1}})", "Ready"},
        // Regression: daemon sets count numberReady against desiredNumberScheduled.
        {"daemon set ready", "daemonsets",
         R"({"status":{"desiredNumberScheduled":2,"numberReady":2}})", "Ready"},
        {"daemon set short", "daemonsets",
         R"({"status":{"desiredNumberScheduled":3,"numberReady":2}})", "NotReady"},
        {"terminating namespace", "namespaces", R"({"status":{"phase":"Terminating"}})", "Active"},
        {"secret", "secrets", R"({})", "Active"},
        {"persistent volume", "persistentvolumes", R"({"status":{"phase":"Failed"}})", "Active"},
        {"short name has no rule", "deploy", R"({"spec":{"replicas":1}})", ""},
        {"singular has no rule", "pod", R"({"status":{"phase":"Running"}})", ""},
        {"events", "events", R"({})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The parsed value is a temporary that lives until the end of this statement, long enough
        // for the object taken from it.
        EXPECT_EQ(extractStatus(c.type, json::parse(c.object).as_object()), c.want);
    }
}

// Gives each test its own server and a service that knows one profile, with id c1 and display name
// Test. Calls use the id, while error texts show the name.
class ClientGoListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = fixtures::KubeApiServer::start();
        // A fatal failure here ends SetUp before the null pointer is used, and the framework then
        // skips the test body.
        ASSERT_NE(server, nullptr);
        std::string kc = server->writeKubeconfig(dir.file("kubeconfig"));
        // The callback takes the kubeconfig path by value because the service keeps it after this
        // function's local is gone.
        svc = NewClientGoService(
            [kc](const base::Context&) -> base::Result<std::vector<ClusterProfile>> {
                return std::vector<ClusterProfile>{{"c1", "Test", kc}};
            });
    }
    // Declared first and so destroyed last: the kubeconfig file stays on disk until the service
    // and the server are gone.
    fixtures::TempDir dir;
    std::unique_ptr<fixtures::KubeApiServer> server;
    std::shared_ptr<ClientGoService> svc;
    base::Context ctx = base::Context::background();
};

TEST_F(ClientGoListTest, ListsInTheScopeOfTheAddress) {
    // Spaces around the parts are trimmed, and an empty namespace after the colon means default.
    auto pods = svc->ListResourcesWithStatus(ctx, "c1", " pods : ");
    ASSERT_TRUE(pods.ok()) << pods.error().text();
    EXPECT_EQ(pods->names.size(), server->objectCount("/api/v1/namespaces/default/pods"));
    // Names and statuses are parallel lists joined by index, so their lengths must agree.
    EXPECT_EQ(pods->names.size(), pods->statuses.size());
    ASSERT_FALSE(pods->names.empty());
    EXPECT_EQ(pods->statuses.front(), "Running");

    auto system = svc->ListResources(ctx, "c1", "pods:kube-system");
    ASSERT_TRUE(system.ok()) << system.error().text();
    EXPECT_EQ(*system, std::vector<std::string>{"coredns-1"});

    server->clearRequests();
    // Nodes have no namespace, so the one given is dropped and the request must go to the
    // cluster-wide path.
    auto nodes = svc->ListResourcesWithStatus(ctx, "c1", "nodes:default");
    ASSERT_TRUE(nodes.ok()) << nodes.error().text();
    EXPECT_EQ(nodes->names, (std::vector<std::string>{"node-1", "node-2"}));
    bool clusterWide = false;
    // Discovery requests may sit among the recorded ones, so all are searched rather than a fixed
    // position.
    for (const auto& r : server->requests()) clusterWide |= r.target == "/api/v1/nodes";
    EXPECT_TRUE(clusterWide);

    auto ns = svc->ListResources(ctx, "c1", "namespaces:kube-system");
    ASSERT_TRUE(ns.ok()) << ns.error().text();
    // The namespace part must not narrow a list of namespaces to the one named, hence at least two
    // results.
    EXPECT_GE(ns->size(), 2u);

    auto ds = svc->ListResourcesWithStatus(ctx, "c1", "daemonsets:kube-system");
    ASSERT_TRUE(ds.ok()) << ds.error().text();
    EXPECT_EQ(ds->statuses, std::vector<std::string>{"Ready"});

    auto deploy = svc->ListResourcesWithStatus(ctx, "c1", "deploy");
    ASSERT_TRUE(deploy.ok()) << deploy.error().text();
    EXPECT_EQ(deploy->names, std::vector<std::string>{"web"});
    // The short name still finds the deployment, but the status rule is chosen by the word as
    // typed, so the status is empty, as in the table's row for deploy.
    EXPECT_EQ(deploy->statuses, std::vector<std::string>{""});
}

TEST_F(ClientGoListTest, LabelSelectorIsPassedUntouched) {
    server->clearRequests();
    auto web = svc->ListResourcesWithStatusAndLabels(ctx, "c1", "pods", "app=web");
    ASSERT_TRUE(web.ok()) << web.error().text();
    EXPECT_EQ(web->names, (std::vector<std::string>{"web-1", "web-2"}));
    // The selector reaches the server whole, with only its equals sign escaped for the URL as %3D.
    // The list has to be the last request sent.
    EXPECT_EQ(server->requests().back().target,
              "/api/v1/namespaces/default/pods?labelSelector=app%3Dweb");

    // An unclosed selector has to come back as an error with the usual prefix, not as an empty or
    // unfiltered list.
    auto bad = svc->ListResourcesWithStatusAndLabels(ctx, "c1", "pods", "app in (");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text().rfind("list pods on Test: ", 0), 0u) << bad.error().text();
}

TEST_F(ClientGoListTest, ErrorsNameTheTypeAndTheProfile) {
    auto unknown = svc->ListResources(ctx, "c1", "widgets");
    ASSERT_FALSE(unknown.ok());
    // A type that cannot be resolved fails before a list is sent, so the text has no "list ... on
    // Test" prefix.
    EXPECT_EQ(unknown.error().text(), "resource not found: widgets");

    fixtures::Fault forbidden;
    forbidden.status = 403;
    forbidden.times = -1;
    forbidden.body =
        R"({"kind":"Status","apiVersion":"v1","status":"Failure","message":"pods is forbidden: User \"x\" cannot list resource \"pods\"","reason":"Forbidden","code":403})";
    // The fault sits on the resolved path for pods, while the call uses po. The error keeps the
    // typed po and takes the rest of its text from the message in the Status body.
    server->injectFault("/api/v1/namespaces/default/pods", forbidden);
    auto denied = svc->ListResourcesWithStatus(ctx, "c1", "po");
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error().text(),
              "list po on Test: pods is forbidden: User \"x\" cannot list resource \"pods\"");
    // Adding the prefix must not lose the kind, so callers can still tell a refusal from other
    // failures.
    EXPECT_TRUE(denied.error().is(base::ErrorKind::Forbidden));
}

// Relies on nothing listening on port 1 of the loopback address, so the connection is refused at
// once and the certificate setting in the kubeconfig never matters.
TEST(ClientGoListDownTest, AServerThatCannotBeReachedEndsTheCallAtDiscovery) {
    fixtures::TempDir dir;
    std::string kc =
        dir.write("kc",
                  "apiVersion: v1\ncurrent-context: t\ncontexts:\n- name: t\n"
                  "  context: {cluster: c, user: u}\nclusters:\n- name: c\n"
                  "  cluster: {server: 'https://127.0.0.1:1', insecure-skip-tls-verify: true}\n"
                  "users:\n- name: u\n  user: {token: t}\n");
    auto svc =
        NewClientGoService([kc](const base::Context&) -> base::Result<std::vector<ClusterProfile>> {
            return std::vector<ClusterProfile>{{"c1", "Down", kc}};
        });
    // The built-in table would only send the list after discovery to the same dead server.
    for (const char* type : {"pods", "po"}) {
        SCOPED_TRACE(type);
        auto r = svc->ListResources(base::Context::background(), "c1", type);
        ASSERT_FALSE(r.ok());
        // The URL in the text ends in /api, which shows that the call stopped at discovery and not
        // at a pods path. Both the full and the short name must give the same text.
        EXPECT_EQ(
            r.error().text(),
            "Get \"https://127.0.0.1:1/api\": dial tcp 127.0.0.1:1: connect: connection refused");
        EXPECT_TRUE(r.error().is(base::ErrorKind::Unavailable));
    }
}

}  // namespace
}  // namespace kube
