// Discovery and the deferred mapper against the test API server, also with failing groups.
#include "kubeclient/discovery.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "fixtures/delay_proxy/delay_proxy.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "kubeclient/kubeconfig.h"
#include "kubeclient/mapper.h"
#include "server_fixture.h"

namespace kubeclient {
namespace {

// Checks what discovery reports against a test API server, and how the REST mapper uses a
// discovery source. ServerTest supplies the server, its client, the context and the temporary
// directory; a test injects faults or starts further servers, runs a DiscoveryClient and inspects
// the lists, error and failed group versions it returns. Resources are looked up through find, by
// group version and name. For the mapper, CountingDiscovery stands between it and a
// DiscoveryClient and counts the reads and invalidations, so a test can tell a cached answer from
// a new one.
class DiscoveryTest : public ServerTest {
  protected:
    // The pointer returned points into d, so d must outlive it; a temporary result passed here
    // would leave it dangling. A core resource is found under "v1" and one of a named group under
    // "group/version", such as "apps/v1". Null means that no list of that group version holds the
    // name.
    static const APIResource* find(const DiscoveryResult& d, const std::string& gv,
                                   const std::string& name) {
        for (const auto& l : d.lists) {
            if (l.groupVersion != gv) continue;
            for (const auto& r : l.resources)
                if (r.name == name) return &r;
        }
        return nullptr;
    }
};

TEST_F(DiscoveryTest, PreferredResourcesStartWithTheCoreAPI) {
    DiscoveryClient d(*client);
    auto r = d.serverPreferredResources(ctx);
    // The streamed text is evaluated only when the check fails, so the empty error is never
    // dereferenced on success.
    ASSERT_FALSE(r.error.has_value()) << r.error->text();
    // Must be fatal: front() on an empty vector is undefined.
    ASSERT_FALSE(r.lists.empty());
    EXPECT_EQ(r.lists.front().groupVersion, "v1");
    const APIResource* pods = find(r, "v1", "pods");
    ASSERT_NE(pods, nullptr);
    EXPECT_TRUE(pods->namespaced);
    EXPECT_EQ(pods->kind, "Pod");
    EXPECT_NE(std::find(pods->shortNames.begin(), pods->shortNames.end(), "po"),
              pods->shortNames.end());
    const APIResource* deploy = find(r, "apps/v1", "deployments");
    ASSERT_NE(deploy, nullptr);
    const APIResource* nodes = find(r, "v1", "nodes");
    ASSERT_NE(nodes, nullptr);
    EXPECT_FALSE(nodes->namespaced);
}

TEST_F(DiscoveryTest, FailingGroupGivesPartialResult) {
    // Only this one group version answers 503. Both ways of reading discovery must then return an
    // error together with the lists that could still be read.
    server->failGroupVersion("metrics.k8s.io/v1beta1", 503);
    DiscoveryClient d(*client);
    for (bool preferred : {true, false}) {
        SCOPED_TRACE(preferred ? "preferred" : "all");
        auto r = preferred ? d.serverPreferredResources(ctx) : d.serverGroupsAndResources(ctx);
        ASSERT_TRUE(r.error.has_value());
        EXPECT_TRUE(r.partial);
        EXPECT_TRUE(r.usable());
        // The text carries the failed group version and the server's own reason, so a user sees
        // which API is down. The group version is also given apart from the text in
        // failedGroupVersions.
        EXPECT_EQ(r.error->text(),
                  "unable to retrieve the complete list of server APIs: metrics.k8s.io/v1beta1: "
                  "the server is currently unable to handle the request");
        EXPECT_EQ(r.failedGroupVersions, std::vector<std::string>{"metrics.k8s.io/v1beta1"});
        EXPECT_NE(find(r, "v1", "pods"), nullptr);
        EXPECT_NE(find(r, "apps/v1", "deployments"), nullptr);
    }
}

// The counterpart of a single failing group version: here /apis itself fails, so the groups are
// unknown and the result must not pass for a partial one that callers may go on with.
TEST_F(DiscoveryTest, GroupListFailureIsNotPartial) {
    fixtures::Fault f;
    f.status = 500;
    f.times = -1;
    server->injectFault("/apis", f);
    DiscoveryClient d(*client);
    auto r = d.serverPreferredResources(ctx);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_FALSE(r.partial);
    EXPECT_FALSE(r.usable());
}

TEST_F(DiscoveryTest, ReadsAggregatedDiscovery) {
    fixtures::Fault core;
    core.status = 200;
    // The core group has an empty name, so its resources must come out under plain "v1", without a
    // slash. The nested "log" subresource must become a resource of its own, named "pods/log".
    core.body = R"({"kind":"APIGroupDiscoveryList","apiVersion":"apidiscovery.k8s.io/v2","items":[
        {"metadata":{"name":""},"versions":[{"version":"v1","resources":[
          {"resource":"pods","responseKind":{"group":"","version":"v1","kind":"Pod"},"scope":"Namespaced",
           "singularResource":"pod","shortNames":["po"],"verbs":["get","list"],
           "subresources":[{"subresource":"log","responseKind":{"kind":"Pod"},"verbs":["get"]}]}]}]}]})";
    fixtures::Fault apis;
    apis.status = 200;
    // The order of versions matters: apps lists v2 before v1, which makes v2 the preferred one, so
    // widgets are returned and the v1 deployments are not. The metrics version is marked Stale and
    // has no resources, and must be reported as failed.
    apis.body = R"({"kind":"APIGroupDiscoveryList","apiVersion":"apidiscovery.k8s.io/v2","items":[
        {"metadata":{"name":"apps"},"versions":[
          {"version":"v2","resources":[{"resource":"widgets","responseKind":{"kind":"Widget"},"scope":"Cluster"}]},
          {"version":"v1","resources":[{"resource":"deployments","responseKind":{"kind":"Deployment"},"scope":"Namespaced"}]}]},
        {"metadata":{"name":"metrics.k8s.io"},"versions":[{"version":"v1beta1","freshness":"Stale"}]}]})";
    // "/apis" first: its prefix is the more specific one, and the two requests run together.
    server->injectFault("/apis", apis);
    server->injectFault("/api", core);
    // Forgets earlier requests, so that the count of two below belongs to this discovery call
    // alone.
    server->clearRequests();
    DiscoveryClient d(*client);
    auto r = d.serverPreferredResources(ctx);
    EXPECT_EQ(server->requests().size(), 2u);
    ASSERT_TRUE(r.partial);
    EXPECT_EQ(r.failedGroupVersions, std::vector<std::string>{"metrics.k8s.io/v1beta1"});
    const APIResource* pods = find(r, "v1", "pods");
    ASSERT_NE(pods, nullptr);
    EXPECT_EQ(pods->singularName, "pod");
    EXPECT_TRUE(pods->namespaced);
    EXPECT_NE(find(r, "v1", "pods/log"), nullptr);
    const APIResource* widgets = find(r, "apps/v2", "widgets");
    ASSERT_NE(widgets, nullptr);
    EXPECT_FALSE(widgets->namespaced);
    EXPECT_EQ(find(r, "apps/v1", "deployments"), nullptr);  // not the preferred version
}

// The test server's aggregated documents give what its plain documents give, in two requests.
TEST_F(DiscoveryTest, AggregatedAndPlainDiscoveryAgree) {
    // The fixture's own server gives the plain documents; this second one, with its own kubeconfig
    // file, gives the aggregated ones. The comparison holds only while both serve the same
    // resources.
    fixtures::KubeServerOptions opts;
    opts.aggregatedDiscovery = true;
    auto aggServer = fixtures::KubeApiServer::start(opts);
    ASSERT_NE(aggServer, nullptr);
    auto aggClient = Client::fromKubeconfig(aggServer->writeKubeconfig(dir.file("agg")));
    ASSERT_TRUE(aggClient.ok()) << aggClient.error().text();
    // Turns each resource into one line of text, so that two results compare as vectors and a
    // mismatch prints readably. The pods of the canned document in ReadsAggregatedDiscovery would
    // give "v1 pods Pod ns get list pod po". Rows keep the order of the lists, so a different
    // order also fails the comparison.
    auto summary = [](const DiscoveryResult& r) {
        std::vector<std::string> rows;
        for (const auto& l : r.lists)
            for (const auto& res : l.resources) {
                std::string row = l.groupVersion + " " + res.name + " " + res.kind +
                                  (res.namespaced ? " ns" : " cluster");
                for (const auto& v : res.verbs) row += " " + v;
                // A name with a slash is a subresource; its singular and short names are left out
                // of the comparison.
                if (res.name.find('/') == std::string::npos) {
                    row += " " + res.singularName;
                    for (const auto& s : res.shortNames) row += " " + s;
                }
                rows.push_back(row);
            }
        return rows;
    };
    for (bool preferred : {true, false}) {
        SCOPED_TRACE(preferred ? "preferred" : "all");
        aggServer->clearRequests();
        DiscoveryClient plain(*client), agg(*aggClient);
        auto p =
            preferred ? plain.serverPreferredResources(ctx) : plain.serverGroupsAndResources(ctx);
        auto a = preferred ? agg.serverPreferredResources(ctx) : agg.serverGroupsAndResources(ctx);
        ASSERT_FALSE(p.error.has_value()) << p.error->text();
        ASSERT_FALSE(a.error.has_value()) << a.error->text();
        // Has to come before the further discovery calls below, which send requests to the same
        // server. The plain client talks to the other server and adds nothing here.
        EXPECT_EQ(aggServer->requests().size(), 2u);
        EXPECT_EQ(summary(a), summary(p));
        if (preferred) {
            // The aggregated answer also gives every version; the plain one does not.
            std::optional<DiscoveryResult> aggAll, plainAll;
            agg.serverPreferredResources(ctx, aggAll);
            plain.serverPreferredResources(ctx, plainAll);
            EXPECT_FALSE(plainAll.has_value());
            ASSERT_TRUE(aggAll.has_value());
            // The extra result handed out by the preferred call must equal a full read of all
            // versions, so a caller can use it in place of a second call.
            EXPECT_EQ(summary(*aggAll), summary(plain.serverGroupsAndResources(ctx)));
        }
        // Equal sizes are required before the loop indexes both vectors with the same i.
        ASSERT_EQ(a.groups.size(), p.groups.size());
        for (size_t i = 0; i < a.groups.size(); ++i) {
            EXPECT_EQ(a.groups[i].name, p.groups[i].name);
            EXPECT_EQ(a.groups[i].versions, p.groups[i].versions);
            EXPECT_EQ(a.groups[i].preferredVersion, p.groups[i].preferredVersion);
        }
    }

    // A group version the server cannot reach is stale in the aggregated form.
    aggServer->failGroupVersion("metrics.k8s.io/v1beta1", 503);
    auto r = DiscoveryClient(*aggClient).serverPreferredResources(ctx);
    ASSERT_TRUE(r.partial);
    EXPECT_EQ(r.failedGroupVersions, std::vector<std::string>{"metrics.k8s.io/v1beta1"});
    EXPECT_NE(find(r, "apps/v1", "deployments"), nullptr);
}

// Discovery used to dial connections that the aggregated form never used, and plain discovery
// waited for its group versions in several rounds of requests. /api and /apis share one
// connection, which the rest of the call then uses.
TEST_F(DiscoveryTest, DiscoveryUsesOnlyTheConnectionOfApiAndApis) {
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "plain");
        fixtures::KubeServerOptions opts;
        opts.aggregatedDiscovery = aggregated;
        auto srv = fixtures::KubeApiServer::start(opts);
        ASSERT_NE(srv, nullptr);
        // The client reaches the server through this proxy, which therefore sees each connection
        // it opens and can count them.
        auto proxy = fixtures::DelayProxy::start(srv->port(), std::chrono::milliseconds(5));
        ASSERT_NE(proxy, nullptr);
        auto cfg = loadKubeconfig(srv->writeKubeconfig(dir.file("kubeconfig-proxied")));
        ASSERT_TRUE(cfg.ok()) << cfg.error().text();
        // Only the address is replaced; the CA and the user's credential stay as loaded from the
        // kubeconfig.
        cfg->host = "https://127.0.0.1:" + std::to_string(proxy->port());
        auto viaProxy = Client::create(*cfg);
        ASSERT_TRUE(viaProxy.ok()) << viaProxy.error().text();
        srv->clearRequests();
        auto r = DiscoveryClient(*viaProxy).serverPreferredResources(ctx);
        ASSERT_FALSE(r.error.has_value()) << r.error->text();
        EXPECT_NE(find(r, "apps/v1", "deployments"), nullptr);
        EXPECT_EQ(proxy->connections(), 1u);
        // Each document is asked for once: plain discovery adds one request per group version.
        std::vector<std::string> targets;
        for (const auto& req : srv->requests()) targets.push_back(req.target);
        // Sorting puts equal targets side by side, so adjacent_find reaches the end only if no
        // document was asked for twice.
        std::sort(targets.begin(), targets.end());
        EXPECT_EQ(std::adjacent_find(targets.begin(), targets.end()), targets.end());
        // Both forms ask for /api and /apis. Plain discovery then needs one more request for each
        // list returned: three lists would mean five requests.
        if (aggregated)
            EXPECT_EQ(targets.size(), 2u);
        else
            EXPECT_EQ(targets.size(), 2u + r.lists.size());
    }
}

// Keeps no cache of its own: each read goes on to the client, so reads is the number of times the
// mapper asked. The freshness is fixed at construction and invalidate only counts, so a source
// made stale stays stale even after a new read.
class CountingDiscovery final : public CachedDiscovery {
  public:
    CountingDiscovery(DiscoveryClient d, bool fresh) : m_d(std::move(d)), m_fresh(fresh) {}
    DiscoveryResult serverGroupsAndResources(const base::Context& ctx) override {
        ++reads;
        return m_d.serverGroupsAndResources(ctx);
    }
    bool fresh() const override { return m_fresh; }
    void invalidate() override { ++invalidations; }
    int reads = 0;
    int invalidations = 0;

  private:
    DiscoveryClient m_d;
    bool m_fresh;
};

TEST_F(DiscoveryTest, MapperMapsKindsAndStopsWhenFresh) {
    // Shared ownership lets the test read the counters after the mapper was given the source.
    auto src = std::make_shared<CountingDiscovery>(DiscoveryClient(*client), true);
    DeferredDiscoveryRESTMapper mapper(src);
    auto deploy = mapper.restMapping(ctx, "apps", "Deployment", {"v1"});
    ASSERT_TRUE(deploy.ok()) << deploy.error().text();
    EXPECT_EQ(deploy->resource, (GroupVersionResource{"apps", "v1", "deployments"}));
    EXPECT_EQ(deploy->scopeName, "namespace");
    auto ns = mapper.restMapping(ctx, "", "Namespace", {""});
    ASSERT_TRUE(ns.ok()) << ns.error().text();
    EXPECT_EQ(ns->resource.resource, "namespaces");
    // Cluster-scoped kinds have the scope name "root", namespaced ones "namespace".
    EXPECT_EQ(ns->scopeName, "root");
    auto missing = mapper.restMapping(ctx, "example.com", "Widget", {"v1"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(),
              "no matches for kind \"Widget\" in version \"example.com/v1\"");
    EXPECT_TRUE(missing.error().is(base::ErrorKind::NotFound));
    // Three lookups, one of them a miss, share one read: since the source says it is fresh,
    // reading again could not turn up the missing kind.
    EXPECT_EQ(src->reads, 1);
    EXPECT_EQ(src->invalidations, 0);

    auto stale = std::make_shared<CountingDiscovery>(DiscoveryClient(*client), false);
    DeferredDiscoveryRESTMapper retrying(stale);
    EXPECT_FALSE(retrying.restMapping(ctx, "example.com", "Widget").ok());
    // With a source that is not fresh, the miss causes one invalidation and a second read. The
    // retry happens once, although the source still says it is stale, and then the lookup fails.
    EXPECT_EQ(stale->reads, 2);
    EXPECT_EQ(stale->invalidations, 1);
}

}  // namespace
}  // namespace kubeclient
