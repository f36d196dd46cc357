// Global search over every listable resource of the test server.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "cluster_reads_fixture.h"
#include "fixtures/lowered_limits.h"

namespace {

using kubetest::kCluster;

// Fills the fixture's server with objects, runs one search over them, and checks three things: the
// hits in order, the count of matches found, and the lists that could not be read. An object gives
// one hit for its name and another for a matching label, so hits can outnumber objects. Injected
// faults separate the failures that are passed over from those reported in Unread. Where requests
// are compared, the record is cleared after the objects are added and before the search.
class Search : public kubetest::ClusterReads {};

// isList tells a list of a resource ("/api/v1/pods", "/apis/apps/v1/deployments") from
// discovery.
bool isList(const std::string& target) {
    // "/api/v1/pods" has three slashes and "/apis/apps/v1/deployments" four, while discovery of
    // "/api/v1" or "/apis/apps/v1" has one fewer. A list inside a namespace would have more and
    // not be counted, so this fits only searches that list across all namespaces.
    const auto slashes = std::count(target.begin(), target.end(), '/');
    return (target.rfind("/api/", 0) == 0 && slashes == 3) ||
           (target.rfind("/apis/", 0) == 0 && slashes == 4);
}

TEST_F(Search, ByNameAndLabelInDiscoveryOrder) {
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web-nginx-1","namespace":"shop"}})");
    add(R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"frontend","namespace":"shop",
        "labels":{"app":"Nginx"}}})");
    add(R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"nginx","namespace":"shop",
        "labels":{"app":"nginx"}}})");
    add(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"nginx-system"}})");
    add(R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"nginx-tls","namespace":"shop"},
        "data":{"tls.key":"c2VjcmV0LWtleS1ieXRlcw=="}})");
    server->clearRequests();
    // The blanks and capitals are deliberate: the query is trimmed and matched without regard to
    // case, on names and on label values such as "Nginx".
    auto r = svc->GlobalSearch(ctx, kCluster, "  NGINX ");
    ASSERT_TRUE(r.ok()) << r.error().text();
    const auto& hits = r->Hits;
    // Compares whole results, so a wrong reason or resource name fails too; the position among the
    // hits does not matter here.
    auto has = [&](const kube::SearchResult& want) {
        return std::find(hits.begin(), hits.end(), want) != hits.end();
    };
    EXPECT_TRUE(has({"Pod", "web-nginx-1", "shop", "name", "pods"}));
    EXPECT_TRUE(has({"Deployment", "frontend", "shop", "label app=Nginx", "deployments"}));
    // A cluster-scoped object is reported with an empty namespace.
    EXPECT_TRUE(has({"Namespace", "nginx-system", "", "name", "namespaces"}));
    EXPECT_TRUE(has({"Secret", "nginx-tls", "shop", "name", "secrets"}));
    auto cm = std::find(hits.begin(), hits.end(),
                        kube::SearchResult{"ConfigMap", "nginx", "shop", "name", "configmaps"});
    ASSERT_NE(cm, hits.end());
    // Checked before cm + 1 is read below. The label hit has to come directly after the name hit
    // of the same object.
    ASSERT_NE(cm + 1, hits.end());
    EXPECT_EQ(*(cm + 1),
              (kube::SearchResult{"ConfigMap", "nginx", "shop", "label app=nginx", "configmaps"}));
    // Five objects give six hits, because the ConfigMap matches by name and by label.
    EXPECT_EQ(hits.size(), 6u);
    EXPECT_EQ(r->Found, 6u);
    EXPECT_TRUE(r->Unread.empty());

    // Subresources ("pods/log") are never listed, and every list asks for metadata only, so no
    // Secret or ConfigMap data travels.
    size_t lists = 0;
    for (const auto& req : server->requests()) {
        EXPECT_EQ(req.target.find("/log"), std::string::npos) << req.target;
        EXPECT_EQ(req.target.find("/status"), std::string::npos) << req.target;
        if (!isList(req.target)) continue;
        ++lists;
        EXPECT_EQ(req.headers.at("accept"),
                  "application/json;as=PartialObjectMetadataList;g=meta.k8s.io;v=v1")
            << req.target;
    }
    // Guards the loop above, whose header check would pass without looking at anything if no
    // request counted as a list.
    EXPECT_GT(lists, 10u);
}

// A server that cannot answer a list as metadata (406) or answers something else is asked for
// the whole list, with the same results.
TEST_F(Search, ListsRefusedAsMetadataAreReadWhole) {
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web-1","namespace":"shop"}})");
    add(R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"web","namespace":"shop",
        "labels":{"app":"web"}}})");
    fixtures::Fault refuse;
    // The pod list is refused once; the Accept headers compared at the end show the refused
    // request and then the plain one.
    refuse.status = 406;
    server->injectFault("/api/v1/pods", refuse);
    fixtures::Fault table;
    table.status = 200;
    // The status is 200 but the kind is wrong, so the client has to look at the body to know that
    // it must ask again.
    table.body = R"({"kind":"Table","apiVersion":"meta.k8s.io/v1","rows":[]})";
    table.times = 1;
    server->injectFault("/api/v1/services", table);
    server->clearRequests();
    auto r = svc->GlobalSearch(ctx, kCluster, "web");
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->Hits, (std::vector<kube::SearchResult>{
                           {"Pod", "web-1", "shop", "name", "pods"},
                           {"Service", "web", "shop", "name", "services"},
                           {"Service", "web", "shop", "label app=web", "services"}}));
    EXPECT_TRUE(r->Unread.empty());
    std::vector<std::string> podAccepts;
    for (const auto& req : server->requests())
        if (req.target == "/api/v1/pods") podAccepts.push_back(req.headers.at("accept"));
    EXPECT_EQ(podAccepts, (std::vector<std::string>{
                              "application/json;as=PartialObjectMetadataList;g=meta.k8s.io;v=v1",
                              "application/json"}));
}

TEST_F(Search, BlankQueryAsksNothing) {
    server->clearRequests();
    // The query is empty once trimmed. The answer is an empty success, and not even discovery is
    // requested.
    auto r = svc->GlobalSearch(ctx, kCluster, " \t ");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->Hits.empty());
    EXPECT_TRUE(server->requests().empty());

    // The profile is resolved before the query is looked at, so a blank query does not hide a
    // broken profile.
    auto fallback = svc->GlobalSearch(ctx, "broken", "");
    ASSERT_FALSE(fallback.ok());
    EXPECT_EQ(
        fallback.error().text(),
        "unknown cluster: broken: profile \"Broken\": cluster Broken missing kubeconfig path");
}

// A refused list is skipped silently; a group whose discovery failed is searched no further
// and said so.
TEST_F(Search, RefusedListsAreSkippedAndAFailingGroupIsReported) {
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web-1","namespace":"shop"}})");
    add(R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"web","namespace":"shop"}})");
    add(R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"web","namespace":"shop"}})");
    add(R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"web","namespace":"shop"}})");
    // This breaks the discovery of a whole group, whereas the three faults below break single
    // lists of kinds that were discovered.
    server->failGroupVersion("metrics.k8s.io/v1beta1", 503);
    server->injectFault("/api/v1/services", kubetest::always(403));
    server->injectFault("/api/v1/configmaps", kubetest::always(404));
    server->injectFault("/api/v1/secrets", kubetest::always(405));
    auto r = svc->GlobalSearch(ctx, kCluster, "web");
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->Hits, (std::vector<kube::SearchResult>{{"Pod", "web-1", "shop", "name", "pods"}}));
    ASSERT_EQ(r->Unread.size(), 1u);
    // A failed group has no kind to name, so What is empty and the error text carries the group
    // version.
    EXPECT_EQ(r->Unread[0].What, "");
    EXPECT_NE(r->Unread[0].Error.find("metrics.k8s.io/v1beta1"), std::string::npos)
        << r->Unread[0].Error;
}

// A list that broke was left out as if the kind had nothing: the search reports it and shows
// what the other lists found. Lists that waited behind a silent one on its connection are
// reported with it.
TEST_F(Search, BrokenListsAreReportedBesideTheHits) {
    // Half a second is far below the 20-second delay of the silent case, so that case ends on the
    // limit, and its message reads "within 500ms".
    fixtures::LoweredLimits limits({.silence = std::chrono::milliseconds(500)});
    add(R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"web","namespace":"shop"}})");
    // 400 pods with a 400-byte label each make a body of more than 160,000 bytes, which leaves
    // plenty to cut in the middle.
    for (int i = 0; i < 400; ++i)
        add(fmt::format(R"({{"apiVersion":"v1","kind":"Pod","metadata":{{"name":"web-{}",
            "namespace":"shop","labels":{{"blob":"{}"}}}}}})",
                        i, std::string(400, 'n'))
                .c_str());
    fixtures::Fault cut;
    cut.dropMidStream = true;
    fixtures::Fault silent;
    silent.delay = std::chrono::seconds(20);
    const struct {
        const char* name;
        fixtures::Fault fault;
        std::string says;
        // False where lists of other kinds may fail along with the pods, so that neither the
        // number of unread entries nor the exact hits can be fixed.
        bool onlyPods;
    } cases[] = {
        {"list cut mid-body", cut, "/api/v1/pods\": unexpected EOF", true},
        {"server error", kubetest::always(500), "injected fault 500", true},
        {"no answer within the limit", silent, "within 500ms", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearFaults();
        // The table is const, so the repeat count is set on a copy. With -1 the fault stays in
        // place if the list is asked for again.
        fixtures::Fault f = c.fault;
        f.times = -1;
        server->injectFault("/api/v1/pods", f);
        auto r = svc->GlobalSearch(ctx, kCluster, "web");
        ASSERT_TRUE(r.ok()) << r.error().text();
        // Pods that arrived before the cut are not shown either: a list counts whole or not at
        // all.
        for (const auto& hit : r->Hits) EXPECT_NE(hit.Kind, "Pod");
        ASSERT_FALSE(r->Unread.empty());
        EXPECT_EQ(r->Unread[0].What, "Pod");
        for (const auto& u : r->Unread)
            EXPECT_NE(u.Error.find(c.says), std::string::npos) << u.What << ": " << u.Error;
        if (c.onlyPods) {
            EXPECT_EQ(r->Unread.size(), 1u);
            EXPECT_EQ(
                r->Hits,
                (std::vector<kube::SearchResult>{{"Service", "web", "shop", "name", "services"}}));
        }
    }
    server->clearFaults();
}

TEST_F(Search, StopsAtTheCap) {
    for (int i = 0; i < 300; ++i) {
        add(fmt::format(
                R"({{"apiVersion":"v1","kind":"Pod","metadata":{{"name":"web-{}","namespace":"shop",
            "labels":{{"app":"web"}}}}}})",
                i)
                .c_str());
    }
    add(R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"web","namespace":"shop"}})");
    server->clearRequests();
    auto r = svc->GlobalSearch(ctx, kCluster, "web");
    ASSERT_TRUE(r.ok()) << r.error().text();
    // The cap limits the hits returned. Pods are listed ahead of deployments and fill it alone, so
    // the Deployment is not among them.
    EXPECT_EQ(r->Hits.size(), 200u);
    for (const auto& hit : r->Hits) EXPECT_EQ(hit.Kind, "Pod");
    // 300 pods match by name and by label, which makes 600, and the Deployment's name adds one.
    EXPECT_EQ(r->Found, 601u) << "every match counts, shown or not";
}

}  // namespace
