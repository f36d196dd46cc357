// ClientGoService's shared helpers: the fallback rule, resource resolution, kind mapping and
// manifest decoding.
#include "kube/clientgo_service.h"

#include <gtest/gtest.h>

#include "base/pathutil.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kube/clientgo_internal.h"

namespace kube {
namespace {

using Profiles = std::vector<ClusterProfile>;

// Checks how a cluster id becomes a usable client and how a resource name, a kind or a manifest is
// read. Profiles come from a resolver function; this helper makes one that returns the same list
// on every call, which lets a test state its profiles inline. The resolution tests follow one
// path: discovery is asked first, and a built-in table stands in when the server answers with a
// failure. Recorded requests are counted to keep the number of discovery reads fixed.
ProfileResolver fixed(Profiles profiles) {
    return [profiles](const base::Context&) -> base::Result<Profiles> { return profiles; };
}

TEST(ClientGoFallbackTest, UnresolvableProfilesAreAnsweredByTheMemoryService) {
    fixtures::TempDir dir;
    // getenv may return null, and a std::string must not be built from that, so an unset HOME
    // becomes an empty string.
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    const std::string bad = dir.write("bad", "clusters: [");
    // The broken file is loaded directly to obtain the parser's own message, so the expected text
    // below follows the parser instead of repeating its wording.
    auto badLoad = kubeclient::loadKubeconfig(bad);
    ASSERT_FALSE(badLoad.ok());
    // The answer carries why the profile did not resolve; an id no profile has says enough.
    const struct {
        const char* name;
        ProfileResolver resolver;
        std::string id;
        // Added after "unknown cluster: " and the id. A path of blanks is not treated as missing:
        // it is trimmed to nothing and then opened, hence "open : no such file or directory" with
        // no name in it.
        std::string cause;
    } cases[] = {
        {"unknown id", fixed({{"a", "A", dir.file("kc")}}), "b", ""},
        {"id differs in case", fixed({{"prod", "Prod", dir.file("kc")}}), "Prod", ""},
        {"missing kubeconfig path", fixed({{"a", "A", ""}}), "a",
         ": profile \"A\": cluster A missing kubeconfig path"},
        {"kubeconfig of blanks", fixed({{"a", "A", "   "}}), "a",
         ": profile \"A\": open : no such file or directory"},
        {"kubeconfig file absent", fixed({{"a", "A", dir.file("absent")}}), "a",
         ": profile \"A\": open " + dir.file("absent") + ": no such file or directory"},
        {"tilde alone names the home directory", fixed({{"a", "A", "~"}}), "a",
         ": profile \"A\": " + home + " is not a regular file"},
        {"unreadable kubeconfig", fixed({{"a", "A", bad}}), "a",
         ": profile \"A\": " + badLoad.error().text()},
        {"resolver fails",
         [](const base::Context&) -> base::Result<Profiles> {
             // This fails before there is a profile to name, so the cause has no 'profile "A"'
             // part.
             return base::Error("read store: x");
         },
         "a", ": read store: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto svc = NewClientGoService(c.resolver);
        auto ctx = base::Context::background();
        auto names = svc->ListResources(ctx, c.id, "pods:default");
        ASSERT_FALSE(names.ok());
        EXPECT_EQ(names.error().text(), "unknown cluster: " + c.id + c.cause);
        // A second method is tried because both have to give the same answer for a profile that
        // does not resolve.
        auto status = svc->ListResourcesWithStatus(ctx, c.id, "pods");
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().text(), "unknown cluster: " + c.id + c.cause);
    }
}

TEST(ClientGoRestConfigTest, ErrorsAndTheFirstMatchingProfile) {
    fixtures::TempDir dir;
    auto server = fixtures::KubeApiServer::start();
    ASSERT_NE(server, nullptr);
    auto good = server->writeKubeconfig(dir.file("good"));
    auto ctx = base::Context::background();

    // Two profiles share the id, and the second has no path. Choosing it would fail, so success
    // alone already shows that the first one wins.
    auto first = restConfig(fixed({{"a", "First", good}, {"a", "Second", ""}}), ctx, "a");
    ASSERT_TRUE(first.ok()) << first.error().text();
    EXPECT_EQ(first->profile.Name, "First");
    EXPECT_EQ(first->config.host, server->url());

    auto missing = restConfig(fixed({{"a", "A", good}}), ctx, "zz");
    // These are the bare errors of restConfig. The service words them differently: an id that is
    // not found becomes just "unknown cluster", and a missing path gets the profile's name in
    // front.
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "cluster not found: zz");
    auto noPath = restConfig(fixed({{"a", "Alpha", ""}}), ctx, "a");
    ASSERT_FALSE(noPath.ok());
    EXPECT_EQ(noPath.error().text(), "cluster Alpha missing kubeconfig path");
    // The blanks are trimmed, "x/.." cancels out and the tilde is expanded, which leaves the same
    // path as "~/kc".
    EXPECT_EQ(expandUserPath(" ~/x/../kc "), base::ExpandUserPath("~/kc"));
}

TEST(ClientGoFindGVRTest, MatchesPluralShortAndSingularNamesOnly) {
    // The entries are chosen for their edges: "nodes" has an empty singular name, "events" is
    // served by two groups, and "not/a/groupversion" has one part too many to be a group and
    // version.
    std::vector<kubeclient::APIResourceList> lists = {
        {"v1",
         {{"pods", "pod", "Pod", true, {}, {"po"}, {}},
          {"events", "event", "Event", true, {}, {"ev"}, {}},
          {"nodes", "", "Node", false, {}, {"no"}, {}}}},
        {"not/a/groupversion", {{"widgets", "widget", "Widget", true, {}, {}, {}}}},
        {"events.k8s.io/v1", {{"events", "event", "Event", true, {}, {"ev"}, {}}}},
    };
    const struct {
        const char* name;
        std::string query;
        std::optional<ResolvedResource> want;
    } cases[] = {
        {"plural", "pods", ResolvedResource{"", "v1", "pods", true}},
        {"short name", "po", ResolvedResource{"", "v1", "pods", true}},
        {"singular", "pod", ResolvedResource{"", "v1", "pods", true}},
        {"kind is not a name", "Pod", std::nullopt},
        {"core API first for shared names", "events", ResolvedResource{"", "v1", "events", true}},
        {"cluster-scoped", "no", ResolvedResource{"", "v1", "nodes", false}},
        {"empty name never matches an empty singular", "", std::nullopt},
        {"unparsable group version skipped", "widgets", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists are searched in the order given, so "events" resolves to the core group only
        // because "v1" stands before "events.k8s.io/v1".
        EXPECT_EQ(findGVR(lists, c.query), c.want);
    }
}

TEST(ClientGoFallbackTableTest, HoldsTheCommonResources) {
    // The size is pinned, so adding or removing a table entry means changing this number too.
    EXPECT_EQ(fallbackResources().size(), 31u);
    // Each key must equal the plural name in its entry, since the key is what a lookup is given
    // and the entry is what the request path needs.
    for (const auto& [name, e] : fallbackResources()) EXPECT_EQ(e.gvr.resource, name);
    const struct {
        std::string name;
        ResolvedResource want;
    } cases[] = {
        {"pods", {"", "v1", "pods", true}},
        {"nodes", {"", "v1", "nodes", false}},
        {"cronjobs", {"batch", "v1", "cronjobs", true}},
        {"clusterrolebindings", {"rbac.authorization.k8s.io", "v1", "clusterrolebindings", false}},
        {"ciliumidentities", {"cilium.io", "v2", "ciliumidentities", false}},
        {"certificaterequests", {"cert-manager.io", "v1", "certificaterequests", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = fallbackGVR(c.name);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, c.want);
    }
    // The table knows plural names only. A short name such as "po" resolves through discovery and
    // is not found here.
    auto po = fallbackGVR("po");
    ASSERT_FALSE(po.ok());
    EXPECT_EQ(po.error().text(), "resource not found: po");
}

TEST(ClientGoResolveTest, DiscoveryFirstThenTheTableWhenTheServerAnswersWithout) {
    auto server = fixtures::KubeApiServer::start();
    ASSERT_NE(server, nullptr);
    fixtures::TempDir dir;
    auto client = kubeclient::Client::fromKubeconfig(server->writeKubeconfig(dir.file("kc")));
    ASSERT_TRUE(client.ok());
    auto ctx = base::Context::background();

    auto deploy = resolveGVR(ctx, *client, "deploy");
    ASSERT_TRUE(deploy.ok()) << deploy.error().text();
    EXPECT_EQ(*deploy, (ResolvedResource{"apps", "v1", "deployments", true}));
    // A kind is not accepted as a resource name, even though the server serves pods.
    auto kind = resolveGVR(ctx, *client, "Pod");
    ASSERT_FALSE(kind.ok());
    EXPECT_EQ(kind.error().text(), "resource not found: Pod");
    // A subresource resolved and changed the request path.
    for (const char* sub : {"pods/exec", "pods/log", "deployments/scale", "/pods", "pods/"}) {
        SCOPED_TRACE(sub);
        auto r = resolveGVR(ctx, *client, sub);
        ASSERT_FALSE(r.ok()) << r->resource;
        EXPECT_EQ(r.error().text(), std::string("resource not found: ") + sub);
        EXPECT_TRUE(r.error().is(base::ErrorKind::NotFound));
    }

    // A failing group still leaves the others usable.
    server->failGroupVersion("metrics.k8s.io/v1beta1", 503);
    // The short name is proof that discovery was still used, since the table has no entry for
    // "po".
    auto pods = resolveGVR(ctx, *client, "po");
    ASSERT_TRUE(pods.ok()) << pods.error().text();
    EXPECT_EQ(pods->resource, "pods");

    // The table stands in for discovery that the server answered with a failing status.
    for (int status : {403, 404, 503}) {
        SCOPED_TRACE(status);
        fixtures::Fault refused;
        refused.status = status;
        refused.times = 2;  // /api and /apis
        // One fault on "/api" has to answer both discovery roots. Its two uses are spent within
        // one resolution, so the next status starts without a leftover.
        server->injectFault("/api", refused);
        auto table = resolveGVR(ctx, *client, "pods");
        ASSERT_TRUE(table.ok()) << table.error().text();
        EXPECT_EQ(*table, (ResolvedResource{"", "v1", "pods", true}));
    }

    // A server that cannot be reached ends the call: the request would fail the same way.
    kubeclient::RestConfig down;
    down.host = "https://127.0.0.1:1";
    down.insecure = true;
    // Creating the client does not connect, so this succeeds and the failure shows only at the
    // first request.
    auto offline = kubeclient::Client::create(down);
    ASSERT_TRUE(offline.ok());
    auto refused = resolveGVR(ctx, *offline, "pods");
    ASSERT_FALSE(refused.ok());
    // "pods" is in the table, yet the connection error is returned: the table is used only when
    // the server has answered.
    EXPECT_EQ(refused.error().text(),
              "Get \"https://127.0.0.1:1/api\": dial tcp 127.0.0.1:1: connect: connection refused");
    EXPECT_TRUE(refused.error().is(base::ErrorKind::Unavailable));
}

TEST(ClientGoResolveTest, NonPreferredVersionsAndOneFetchWithAggregatedDiscovery) {
    // The same lookup has to succeed with both forms of discovery; only the number of requests
    // differs.
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "plain");
        fixtures::KubeServerOptions opts;
        opts.aggregatedDiscovery = aggregated;
        auto server = fixtures::KubeApiServer::start(opts);
        ASSERT_NE(server, nullptr);
        // A resource that only an older version of a group serves.
        server->addApiResource({"apps/v1beta9", "gizmos", "gizmo", "Gizmo", true, {"get", "list"}});
        fixtures::TempDir dir;
        auto client = kubeclient::Client::fromKubeconfig(server->writeKubeconfig(dir.file("kc")));
        ASSERT_TRUE(client.ok());
        auto ctx = base::Context::background();

        // Leaves only the requests of the one resolution below, which are then counted.
        server->clearRequests();
        auto gizmo = resolveGVR(ctx, *client, "gizmo");
        ASSERT_TRUE(gizmo.ok()) << gizmo.error().text();
        EXPECT_EQ(*gizmo, (ResolvedResource{"apps", "v1beta9", "gizmos", true}));
        size_t groupLists = 0;
        for (const auto& r : server->requests()) groupLists += r.target == "/apis" ? 1 : 0;
        // Plain discovery reads the group list twice before it finds a resource that only the
        // older version serves. The aggregated form needs a single read.
        EXPECT_EQ(groupLists, aggregated ? 1u : 2u);
        if (aggregated) {
            // The whole resolution takes two requests, so no group version is fetched separately.
            EXPECT_EQ(server->requests().size(), 2u);
        }
    }
}

TEST(ClientGoResolveTest, KindMappingUsesOneDiscoveryPass) {
    auto server = fixtures::KubeApiServer::start();
    ASSERT_NE(server, nullptr);
    fixtures::TempDir dir;
    auto client = kubeclient::Client::fromKubeconfig(server->writeKubeconfig(dir.file("kc")));
    ASSERT_TRUE(client.ok());
    auto ctx = base::Context::background();

    auto deploy = resolveGVRForGVK(ctx, *client, "apps", "v1", "Deployment");
    ASSERT_TRUE(deploy.ok()) << deploy.error().text();
    EXPECT_EQ(*deploy, (ResolvedResource{"apps", "v1", "deployments", true}));
    // An empty group is the core one, and an empty version leaves the choice to the mapping.
    // Namespaces are cluster-scoped, hence the false below.
    auto ns = resolveGVRForGVK(ctx, *client, "", "", "Namespace");
    ASSERT_TRUE(ns.ok()) << ns.error().text();
    EXPECT_FALSE(ns->namespaced);

    server->clearRequests();
    auto widget = resolveGVRForGVK(ctx, *client, "example.com", "v1", "Widget");
    ASSERT_FALSE(widget.ok());
    EXPECT_EQ(widget.error().text(),
              "no matches for kind \"Widget\" in version \"example.com/v1\"");
    size_t groupLists = 0;
    for (const auto& r : server->requests()) groupLists += r.target == "/apis" ? 1 : 0;
    // A kind that is not found is the costliest case, as everything has to be looked through, and
    // it still reads the group list once.
    EXPECT_EQ(groupLists, 1u);
}

TEST(ClientGoDecodeManifestTest, ReadsJsonOrTheFirstYamlDocument) {
    // The document after "---" must be ignored; if it were read, the kind would be "Other".
    auto yaml = decodeManifest(
        "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: a}\ndata:\n"
        "  replicas: 3\n  flag: yes\n  mode: 0755\n---\nkind: Other\n");
    ASSERT_TRUE(yaml.ok()) << yaml.error().text();
    EXPECT_EQ(yaml->at("kind"), "ConfigMap");
    const auto& data = yaml->at("data").as_object();
    EXPECT_TRUE(data.at("replicas").is_int64());
    EXPECT_EQ(data.at("replicas").as_int64(), 3);
    // Plain scalars follow the YAML 1.1 rules: "yes" is a boolean, and 0755 is octal, that is 493.
    EXPECT_EQ(data.at("flag"), true);
    EXPECT_EQ(data.at("mode").as_int64(), 0755);

    // Leading blanks do not keep the text from being read as JSON.
    auto json = decodeManifest("  {\"kind\":\"Pod\",\"spec\":{\"n\":2}}");
    ASSERT_TRUE(json.ok()) << json.error().text();
    EXPECT_EQ(json->at("kind"), "Pod");

    // A manifest has to be an object at the top level, so a list is refused in JSON and in YAML
    // alike, as is text that breaks off.
    EXPECT_FALSE(decodeManifest("[1, 2]").ok());
    EXPECT_FALSE(decodeManifest("- a\n- b\n").ok());
    EXPECT_FALSE(decodeManifest("{\"kind\":").ok());
    EXPECT_FALSE(decodeManifest("a: [\n").ok());
}

}  // namespace
}  // namespace kube
