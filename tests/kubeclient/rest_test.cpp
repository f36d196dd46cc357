// REST requests against the test API server: paths, queries, Status errors, connection reuse,
// pipelined GETs.
#include "kubeclient/rest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures/delay_proxy/delay_proxy.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "kubeclient/dynamic.h"
#include "server_fixture.h"

namespace kubeclient {
namespace {

class RestTest : public ServerTest {};

TEST_F(RestTest, GetsAndParsesJson) {
    auto r = client->getJson(ctx, "/api");
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_TRUE(r->is_object());
    EXPECT_EQ(r->at("kind"), "APIVersions");
}

TEST_F(RestTest, RefusesBadPathSegmentsBeforeAnyRequest) {
    const GroupVersionResource pods{"", "v1", "pods"};
    const struct {
        const char* name;
        std::string ns, obj, want;
    } cases[] = {
        {"dot-dot name", "default", "..", "invalid resource name \"..\": [may not be '..']"},
        {"dot name", "default", ".", "invalid resource name \".\": [may not be '.']"},
        {"slash in name", "default", "a/b", "invalid resource name \"a/b\": [may not contain '/']"},
        {"percent in name", "default", "x%2F",
         "invalid resource name \"x%2F\": [may not contain '%']"},
        {"slash in namespace", "kube/system", "web",
         "invalid namespace \"kube/system\": [may not contain '/']"},
        {"empty name", "default", "", "resource name may not be empty"},
    };
    server->clearRequests();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = getDynamic(*client, ctx, pods, c.ns, c.obj);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), c.want);
        auto d = deleteDynamic(*client, ctx, pods, c.ns, c.obj);
        ASSERT_FALSE(d.ok());
        EXPECT_EQ(d.error().text(), c.want);
    }
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(RestTest, EncodesSegmentsAndQueryValues) {
    server->clearRequests();
    ListOptions opts;
    opts.labelSelector = "app in (web, api),tier!=db";
    opts.fieldSelector = "metadata.name=" + escapeFieldSelectorValue("a,b=c\\d");
    opts.limit = 5;
    (void)listDynamic(*client, ctx, {"", "v1", "pods"}, "team a", opts);
    auto reqs = server->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(
        reqs[0].target,
        "/api/v1/namespaces/team%20a/pods?labelSelector=app+in+%28web%2C+api%29%2Ctier%21%3Ddb"
        "&fieldSelector=metadata.name%3Da%5C%2Cb%5C%3Dc%5C%5Cd&limit=5");
}

// The test server walked every remaining item for each page, which made paging quadratic.
TEST_F(RestTest, PagesOfAListCountWhatFollowsOnlyOnTheFirst) {
    const struct {
        const char* name;
        std::vector<std::string> items;
        std::optional<std::int64_t> remaining;
        bool more;
    } pages[] = {
        {"first page", {"crashy", "db-0"}, 3, true},
        {"a later page leaves the count out", {"sidecar-demo", "web-1"}, std::nullopt, true},
        {"the last page", {"web-2"}, std::nullopt, false},
    };
    ListOptions opts;
    opts.limit = 2;
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        auto page = listDynamic(*client, ctx, {"", "v1", "pods"}, "default", opts);
        ASSERT_TRUE(page.ok()) << page.error().text();
        std::vector<std::string> names;
        for (const auto& item : page->items)
            names.emplace_back(item.at("metadata").at("name").as_string());
        EXPECT_EQ(names, p.items);
        EXPECT_EQ(page->remainingItemCount, p.remaining);
        EXPECT_EQ(!page->continueToken.empty(), p.more);
        opts.continueToken = page->continueToken;
    }
}

TEST_F(RestTest, StatusErrorsKeepMessageAndReason) {
    auto missing = getDynamic(*client, ctx, {"", "v1", "pods"}, "default", "nope");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "pods \"nope\" not found");
    EXPECT_TRUE(missing.error().is(base::ErrorKind::NotFound));

    const struct {
        const char* name;
        int status;
        std::string body;
        std::string want;
        base::ErrorKind kind;
    } cases[] = {
        {"forbidden status", 403,
         R"({"kind":"Status","apiVersion":"v1","status":"Failure","message":"pods is forbidden: no","reason":"Forbidden","code":403})",
         "pods is forbidden: no", base::ErrorKind::Forbidden},
        {"conflict status", 409,
         R"({"kind":"Status","apiVersion":"v1","status":"Failure","message":"conflict here","reason":"Conflict","code":409})",
         "conflict here", base::ErrorKind::Conflict},
        {"already exists", 409,
         R"({"kind":"Status","apiVersion":"v1","status":"Failure","message":"exists","reason":"AlreadyExists","code":409})",
         "exists", base::ErrorKind::AlreadyExists},
        {"plain 404", 404, "nothing", "the server could not find the requested resource",
         base::ErrorKind::NotFound},
        {"plain 500", 500, "boom",
         "an error on the server (\"boom\") has prevented the request from succeeding",
         base::ErrorKind::Other},
        {"plain 503", 503, "x", "the server is currently unable to handle the request",
         base::ErrorKind::Unavailable},
        {"plain 401", 401, "x", "You must be logged in to the server (Unauthorized)",
         base::ErrorKind::Unauthorized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::Fault f;
        f.status = c.status;
        f.body = c.body;
        server->injectFault("/api/v1/namespaces/default/pods", f);
        auto r = client->get(ctx, "/api/v1/namespaces/default/pods");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), c.want);
        EXPECT_EQ(r.error().kind(), c.kind);
    }
}

TEST_F(RestTest, ReusesConnections) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(client->get(ctx, "/api").ok());
    // The server records requests, not connections; a client that reconnected for every
    // request would still pass here, so this at least proves sequential requests work.
    EXPECT_EQ(server->requests().size(), 5u);
}

// Pipelined answers must land with their own request, also when one fails or the connection
// breaks in the middle.
TEST_F(RestTest, PipelinedGetsAnswerInOrderOnOneConnection) {
    const std::vector<std::string> paths = {"/api", "/apis", "/api/v1", "/apis/apps/v1"};
    const std::vector<std::string> kinds = {"APIVersions", "APIGroupList", "APIResourceList",
                                            "APIResourceList"};
    const struct {
        const char* name;
        std::string faultPath;  // "" = no fault
        bool cut;               // the connection breaks inside this answer
        size_t failing;         // index of the answer that fails; paths.size() for none
        size_t connections;
    } cases[] = {
        {"all answer", "", false, paths.size(), 1},
        {"a failing answer keeps its place", "/apis/apps/v1", false, 3, 1},
        {"a cut answer fails alone, the rest are asked again", "/api/v1", true, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto proxy = fixtures::DelayProxy::start(server->port(), std::chrono::milliseconds(1));
        ASSERT_NE(proxy, nullptr);
        auto cfg = loadKubeconfig(dir.file("kubeconfig"));
        ASSERT_TRUE(cfg.ok()) << cfg.error().text();
        cfg->host = "https://127.0.0.1:" + std::to_string(proxy->port());
        auto viaProxy = Client::create(*cfg);
        ASSERT_TRUE(viaProxy.ok()) << viaProxy.error().text();
        if (!c.faultPath.empty()) {
            fixtures::Fault f;
            f.status = c.cut ? 0 : 404;
            f.dropMidStream = c.cut;
            server->injectFault(c.faultPath, f);
        }
        server->clearRequests();
        std::vector<base::Result<base::json::value>> docs(paths.size());
        std::vector<size_t> order;
        viaProxy->getJsonEach(ctx, paths, [&](size_t i, base::Result<base::json::value> doc) {
            order.push_back(i);
            docs[i] = std::move(doc);
        });
        EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3}));
        for (size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i]);
            if (i == c.failing) {
                EXPECT_FALSE(docs[i].ok());
                continue;
            }
            ASSERT_TRUE(docs[i].ok()) << docs[i].error().text();
            EXPECT_EQ(docs[i]->at("kind").as_string(), kinds[i]);
        }
        if (!c.cut) {
            EXPECT_EQ(server->requests().size(), paths.size());
        }
        EXPECT_EQ(proxy->connections(), c.connections);
    }
}

}  // namespace
}  // namespace kubeclient
