// Manifest apply, multi-cluster apply, dry run and delete against the test server.
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/process.h"
#include "cluster_reads_fixture.h"

namespace {

using kubetest::kCluster;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Drives Apply, ApplyToClusters, DryRun and Delete against a test server that already holds
// objects, and judges them by what the server recorded and what it stores afterwards. A test that
// checks traffic clears the request record just before the call, so that setup and earlier calls
// don't count. Error texts are mostly compared word for word, because they tell the user which
// document or cluster failed and what had been applied by then. The last test also runs kubectl,
// where it is installed, to compare stored values.
const char* kConfigMap = R"(apiVersion: v1
kind: ConfigMap
metadata:
  name: settings
data:
  mode: fast
)";

std::string configMap(const std::string& name, const std::string& value) {
    return "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: " + name +
           "\ndata:\n  mode: " + value + "\n";
}

class Apply : public kubetest::ClusterReads {
  protected:
    // The tests use web-config, web-2 and node-2 without adding them, so they depend on the
    // objects the server is started with here.
    void SetUp() override { startServer(true); }

    // writes returns "METHOD target" of the recorded requests that are not reads.
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        // A dry-run POST counts as a write here too. The target keeps its query string, which
        // DryRunReportBlocks needs to find dryRun=All.
        for (const auto& r : server->requests())
            if (r.method != "GET") out.push_back(r.method + " " + r.target);
        return out;
    }
    const fixtures::RecordedRequest* lastWrite(const std::string& method) const {
        // The result points at one static copy shared by all calls, so use it before the next call
        // that finds a match, which overwrites it. The copy also keeps the pointer independent of
        // the server's own record.
        static fixtures::RecordedRequest found;
        bool any = false;
        // The scan doesn't stop at a match, so the latest request with this method wins. Without a
        // match the result is null.
        for (const auto& r : server->requests())
            if (r.method == method) found = r, any = true;
        return any ? &found : nullptr;
    }
};

// The settings object isn't on the server yet and the manifest names no namespace, so Apply has to
// fall back to "default" and send one POST to the collection.
TEST_F(Apply, CreatesOnNotFoundInDefault) {
    server->clearRequests();
    auto st = svc->Apply(ctx, kCluster, kConfigMap);
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_THAT(writes(), ::testing::ElementsAre("POST /api/v1/namespaces/default/configmaps"));
    EXPECT_TRUE(server->getObject("/api/v1/namespaces/default/configmaps/settings").has_value());
}

TEST_F(Apply, UpdatesWithTheLiveResourceVersion) {
    auto live = server->getObject("/api/v1/namespaces/default/configmaps/web-config");
    ASSERT_TRUE(live.has_value());
    // Read before Apply, because the update itself may give the stored object a new version.
    std::string rv(live->at("metadata").at("resourceVersion").as_string());
    server->clearRequests();
    auto st = svc->Apply(ctx, kCluster, configMap("web-config", "slow"));
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_THAT(writes(),
                ::testing::ElementsAre("PUT /api/v1/namespaces/default/configmaps/web-config"));
    // The manifest carries no resourceVersion, so finding the live one in the PUT body proves that
    // Apply copied it from the object it had just read.
    auto body = boost::json::parse(lastWrite("PUT")->body).as_object();
    EXPECT_EQ(body.at("metadata").at("resourceVersion").as_string(), rv);
    auto now = server->getObject("/api/v1/namespaces/default/configmaps/web-config");
    EXPECT_EQ(now->at("data").at("mode").as_string(), "slow");
}

// A Namespace lives outside any namespace, so "namespace: x" in its metadata must not show up in
// the request path.
TEST_F(Apply, ClusterScopedObjectIgnoresItsNamespace) {
    server->clearRequests();
    auto st =
        svc->Apply(ctx, kCluster,
                   "apiVersion: v1\nkind: Namespace\nmetadata:\n  name: team\n  namespace: x\n");
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_THAT(writes(), ::testing::ElementsAre("POST /api/v1/namespaces"));
}

// Only a NotFound from the first read may lead to a create. The fault is set for GET, so a wrongly
// sent POST would still be recorded and would show up in writes().
TEST_F(Apply, GetErrorsOtherThanNotFoundAreReturned) {
    fixtures::Fault f;
    f.status = 403;
    f.method = "GET";
    f.times = -1;
    server->injectFault("/api/v1/namespaces/default/configmaps/settings", f);
    server->clearRequests();
    auto st = svc->Apply(ctx, kCluster, kConfigMap);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().is(base::ErrorKind::Forbidden)) << st.error().text();
    EXPECT_TRUE(writes().empty()) << "a refused read must not become a create";
}

TEST_F(Apply, ManifestErrors) {
    struct Case {
        const char* name;
        std::string manifest;
        // Left empty where the test requires a failure but doesn't fix its wording. Where it is
        // set, the text is the bare message: a manifest of one document gets no "applied n of m"
        // prefix.
        std::string error;
    } cases[] = {
        {"no kind", "apiVersion: v1\nmetadata:\n  name: a\n", "manifest missing kind/apiVersion"},
        {"no name", "apiVersion: v1\nkind: ConfigMap\n", "manifest missing metadata.name"},
        {"empty manifest", "", "manifest missing kind/apiVersion"},
        {"not an object", "- a\n- b\n", ""},
        {"unknown kind", "apiVersion: v1\nkind: Nope\nmetadata:\n  name: a\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto st = svc->Apply(ctx, kCluster, c.manifest);
        ASSERT_FALSE(st.ok());
        if (!c.error.empty()) {
            EXPECT_EQ(st.error().text(), c.error);
        }
    }
}

TEST_F(Apply, EveryDocumentInOrderStoppingAtTheFirstFailure) {
    // The separators cut this into four pieces. The third is blank and is skipped, so three POSTs
    // are expected, not four.
    std::string three = configMap("one", "v1") + "---\n" + configMap("two", "v2") + "---\n\n---\n" +
                        configMap("three", "v3");
    server->clearRequests();
    auto st = svc->Apply(ctx, kCluster, three);
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_THAT(writes(), ::testing::ElementsAre("POST /api/v1/namespaces/default/configmaps",
                                                 "POST /api/v1/namespaces/default/configmaps",
                                                 "POST /api/v1/namespaces/default/configmaps"));
    for (const char* n : {"one", "two", "three"})
        EXPECT_TRUE(server->getObject(std::string("/api/v1/namespaces/default/configmaps/") + n))
            << n;

    // The second document has no name. Documents are numbered from 0, so it is reported as
    // document 1, and the label "ConfigMap/" has nothing after its slash.
    std::string badSecond = configMap("four", "v4") + "---\napiVersion: v1\nkind: ConfigMap\n" +
                            "---\n" + configMap("five", "v5");
    auto failed = svc->Apply(ctx, kCluster, badSecond);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(),
              "applied 1 of 3; document 1 (ConfigMap/): manifest missing metadata.name");
    // Nothing is rolled back: "four" was applied before the failure and stays, while "five" comes
    // after it and is not tried.
    EXPECT_TRUE(server->getObject("/api/v1/namespaces/default/configmaps/four").has_value());
    EXPECT_FALSE(server->getObject("/api/v1/namespaces/default/configmaps/five").has_value());
}

TEST_F(Apply, RefusedDocumentSaysWhatWasAppliedBeforeIt) {
    const struct {
        const char* name;
        std::string manifest;
        // Compared as a prefix, since the first case goes on with the server's own wording. That
        // case is refused because "mode: 2" is a YAML number and ConfigMap data must hold strings.
        // When the kind is missing, the message has no label in parentheses, just "document 1:".
        std::string error;
    } cases[] = {
        {"refused by the server",
         configMap("m3-first", "v1") + "---\n" +
             "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: m3-second\ndata:\n  mode: 2\n" +
             "---\n" + configMap("m3-third", "v3"),
         "applied 1 of 3; document 1 (ConfigMap/m3-second): "},
        {"unknown kind first",
         "apiVersion: v1\nkind: Nope\nmetadata:\n  name: nope\n---\n" + configMap("m3-after", "v1"),
         "applied 0 of 2; document 0 (Nope/nope): no matches for kind \"Nope\" in version \"v1\""},
        {"no kind", configMap("m3-before", "v1") + "---\napiVersion: v1\nmetadata:\n  name: k\n",
         "applied 1 of 2; document 1: manifest missing kind/apiVersion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto st = svc->Apply(ctx, kCluster, c.manifest);
        ASSERT_FALSE(st.ok());
        EXPECT_THAT(st.error().text(), StartsWith(c.error));
    }
    // Checked after the loop, because each case uses its own object names. What stood before the
    // failing document is stored, and what followed it is not.
    EXPECT_TRUE(server->getObject("/api/v1/namespaces/default/configmaps/m3-first").has_value());
    EXPECT_FALSE(server->getObject("/api/v1/namespaces/default/configmaps/m3-third").has_value());
    EXPECT_FALSE(server->getObject("/api/v1/namespaces/default/configmaps/m3-after").has_value());
}

// A manifest of n documents ran discovery n times: about 20 requests per document.
TEST_F(Apply, OneDiscoveryPerCallForEveryDocument) {
    // Mixes the core and apps groups, so one discovery result has to serve documents from
    // different API groups.
    const std::string three = configMap("d1", "v1") + "---\n" + configMap("d2", "v2") + "---\n" +
                              "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: d3\n" +
                              "spec:\n  selector:\n    matchLabels: {app: d3}\n  template:\n" +
                              "    metadata:\n      labels: {app: d3}\n    spec:\n" +
                              "      containers: [{name: c, image: nginx}]\n";
    const auto discoveries = [&] {
        int n = 0;
        // One GET of exactly "/api" stands for one discovery run. Longer targets such as
        // /api/v1/... don't match, so ordinary object reads aren't counted.
        for (const auto& r : server->requests())
            if (r.method == "GET" && r.target == "/api") ++n;
        return n;
    };
    const struct {
        const char* name;
        std::function<bool()> call;
        int want;
    } cases[] = {
        {"apply", [&] { return svc->Apply(ctx, kCluster, three).ok(); }, 1},
        {"apply again reads discovery again", [&] { return svc->Apply(ctx, kCluster, three).ok(); },
         1},
        {"dry run", [&] { return svc->DryRun(ctx, kCluster, three).ok(); }, 1},
        {"two clusters, one discovery each",
         [&] {
             return svc->ApplyToClusters(ctx, {kCluster, kCluster}, three).ok();
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the counts would add up across the cases. The second apply still
        // expects 1, so a discovery result is not kept between calls. Naming the same cluster
        // twice expects 2, one run for each entry in the list.
        server->clearRequests();
        EXPECT_TRUE(c.call());
        EXPECT_EQ(discoveries(), c.want);
    }
    EXPECT_TRUE(server->getObject("/apis/apps/v1/namespaces/default/deployments/d3").has_value());
}

TEST_F(Apply, UnresolvedProfileIsAnErrorNotAFallback) {
    // Apply reports the unresolved profile itself, as "cluster not found". The list call below is
    // answered by the in-memory service instead, which says "unknown cluster".
    auto st = svc->Apply(ctx, "nobody", kConfigMap);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "cluster not found: nobody");
    // The in-memory service never saw the manifest: the id stays unknown to it.
    auto list = svc->ListResources(ctx, "nobody", "applied");
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error().text(), "unknown cluster: nobody");
}

TEST_F(Apply, ToClustersGathersFailuresInOrder) {
    // The good cluster stands between two bad ones, so the call has to go on after the first
    // failure. The error names the successes first and then the failures in the order given.
    auto st = svc->ApplyToClusters(ctx, {"nobody", kCluster, "broken"}, kConfigMap);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(),
              "applied on " + std::string(kCluster) +
                  "; apply failed on 2 clusters: nobody: cluster not found: nobody; broken: "
                  "cluster Broken missing kubeconfig path");
    // With no success at all, the "applied on" part is left out.
    auto none = svc->ApplyToClusters(ctx, {"nobody"}, kConfigMap);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text(), "apply failed on 1 clusters: nobody: cluster not found: nobody");
    EXPECT_TRUE(server->getObject("/api/v1/namespaces/default/configmaps/settings").has_value());
    // An empty cluster list is a success, not an error.
    EXPECT_TRUE(svc->ApplyToClusters(ctx, {}, kConfigMap).ok());
    // By now settings exists from the first call, so this apply takes the update path and has to
    // succeed as well.
    EXPECT_TRUE(svc->ApplyToClusters(ctx, {kCluster}, kConfigMap).ok());
}

TEST_F(Apply, DeleteSendsBackgroundPropagation) {
    struct Case {
        const char* name;
        // Takes the form "type" or "type:namespace". Blanks around the parts are trimmed, a
        // missing namespace means "default", and a cluster-scoped type such as nodes drops the
        // namespace it was given.
        const char* address;
        const char* object;
        const char* target;
    } cases[] = {
        {"pod without namespace", "pods", "web-2", "/api/v1/namespaces/default/pods/web-2"},
        {"namespaced with blanks", " configmaps : default ", "web-config",
         "/api/v1/namespaces/default/configmaps/web-config"},
        {"cluster-scoped ignores namespace", "nodes:default", "node-2", "/api/v1/nodes/node-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        auto st = svc->Delete(ctx, kCluster, c.address, c.object);
        ASSERT_TRUE(st.ok()) << st.error().text();
        ASSERT_THAT(writes(), ::testing::ElementsAre(std::string("DELETE ") + c.target));
        // With Background, Kubernetes removes the object at once and its garbage collector deletes
        // the dependents afterwards. The policy travels in the request body, so the target alone
        // wouldn't show it.
        auto body = boost::json::parse(lastWrite("DELETE")->body).as_object();
        EXPECT_EQ(body.at("propagationPolicy").as_string(), "Background");
    }
    auto unknown = svc->Delete(ctx, kCluster, "widgets", "a");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().text(), "resource not found: widgets");
    // An empty name has to be refused before any request goes out, because a path without a name
    // is that of the whole collection.
    server->clearRequests();
    auto empty = svc->Delete(ctx, kCluster, "pods", "");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().text(), "resource name may not be empty");
    EXPECT_TRUE(server->requests().empty());
}

// readGolden returns a file of tests/kube/testdata.
std::string readGolden(const std::string& name) {
    // A file that can't be opened reads as an empty string, so the comparison in the test fails
    // rather than this function.
    std::ifstream in(std::string(TAVELUND_SOURCE_DIR) + "/tests/kube/testdata/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// stableReport replaces the values a server makes up (uid, creation time, resource version).
std::string stableReport(const std::string& report) {
    // With multiline, ^ and $ match at every line of the report. The two leading spaces restrict
    // this to keys at that exact depth, so "  uid: abc" becomes "  uid: <set by the server>" while
    // a deeper uid is left alone.
    static const std::regex made(R"(^(  (uid|creationTimestamp|resourceVersion): ).*$)",
                                 std::regex::multiline);
    return std::regex_replace(report, made, "$1<set by the server>");
}

TEST_F(Apply, DryRunReportBlocks) {
    // In order: a comment alone, an empty piece, a new object, a blank piece, a change to a live
    // object, an unknown kind, a missing name and YAML that doesn't parse. DryRun must still
    // return a report for this mix rather than an error.
    std::string manifest = "# leading comment only\n---\n---\n" + configMap("fresh", "new") +
                           "---\n\n   \n---\n" + configMap("web-config", "changed") + "---\n" +
                           "apiVersion: v1\nkind: Widget\nmetadata:\n  name: w\n" + "---\n" +
                           "apiVersion: v1\nkind: ConfigMap\nmetadata: {}\n" + "---\n" +
                           "kind: [unclosed\n";
    server->clearRequests();
    auto report = svc->DryRun(ctx, kCluster, manifest);
    ASSERT_TRUE(report.ok()) << report.error().text();
    // With this variable set, the golden file is rewritten from the current run before it is read,
    // so the comparison below then passes. The stream is a temporary and closes at the end of the
    // statement, which puts the full text on disk in time for readGolden.
    if (std::getenv("TAVELUND_UPDATE_GOLDENS") != nullptr)
        std::ofstream(std::string(TAVELUND_SOURCE_DIR) + "/tests/kube/testdata/dry_run_report.txt")
            << stableReport(*report);
    std::string golden = readGolden("dry_run_report.txt");
    EXPECT_EQ(stableReport(*report), golden);
    // dryRun=All makes the server process the request without storing it. The checks below confirm
    // that: "fresh" doesn't exist and web-config keeps its old data.
    for (const auto& w : writes()) EXPECT_THAT(w, HasSubstr("dryRun=All")) << w;
    EXPECT_FALSE(server->getObject("/api/v1/namespaces/default/configmaps/fresh").has_value());
    auto live = server->getObject("/api/v1/namespaces/default/configmaps/web-config");
    EXPECT_EQ(live->at("data").at("APP_MODE").as_string(), "production");
}

TEST_F(Apply, DryRunEmptyAndBrokenManifests) {
    // Whitespace alone holds no document, and the report is then one fixed sentence.
    for (const char* empty : {"", "\n   \n\t\n"}) {
        auto r = svc->DryRun(ctx, kCluster, empty);
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(*r, "No valid documents found in manifest");
    }
    // A separator is enough to make a document, even an empty one, so the answer differs from that
    // for a blank manifest.
    auto sep = svc->DryRun(ctx, kCluster, "---\n");
    ASSERT_TRUE(sep.ok()) << sep.error().text();
    EXPECT_EQ(*sep, "--- Document 0: missing kind/apiVersion ---");

    // Text after the dashes makes the separator itself invalid. That fails the whole call, unlike
    // the broken YAML inside a document in DryRunReportBlocks.
    auto bad = svc->DryRun(ctx, kCluster, configMap("a", "1") + "--- not a comment\n");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(),
              "reading manifest doc 0: invalid Yaml document separator: not a comment");

    // A dry run for an unresolved profile ends in the in-memory service's error, not in the
    // "cluster not found" that Apply gives.
    auto mem = svc->DryRun(ctx, "nobody", kConfigMap);
    ASSERT_FALSE(mem.ok());
    EXPECT_EQ(mem.error().text(), "unknown cluster: nobody");
}

// A document was trimmed before it was decoded, so a block scalar that ended it lost its final
// line breaks, and only when more than one document (or a dry run) read it.
TEST_F(Apply, BlockScalarsArriveAsKubectlSendsThem) {
    // The rows follow YAML's rules for the end of a block: "|" keeps one final line break, "|-"
    // none and "|+" all of them, while ">" also joins lines with a space. With "|+", the text
    // "exit 0" followed by three line breaks keeps all three.
    const struct {
        const char* name;
        std::string data;  // the document's text after "data:\n", up to its end
        std::string want;  // data["script.sh"] as stored
        // Sends the document with CRLF line ends. The stored value must still have plain LF, as
        // YAML normalizes line breaks when it reads them.
        bool crlf = false;
    } cases[] = {
        {"literal", "  script.sh: |\n    echo hi\n    exit 0\n", "echo hi\nexit 0\n"},
        {"literal, last line unterminated", "  script.sh: |\n    echo hi\n    exit 0",
         "echo hi\nexit 0\n"},
        {"strip", "  script.sh: |-\n    echo hi\n    exit 0\n", "echo hi\nexit 0"},
        {"keep", "  script.sh: |+\n    echo hi\n    exit 0\n\n\n", "echo hi\nexit 0\n\n\n"},
        {"folded", "  script.sh: >\n    echo hi\n    exit 0\n\n", "echo hi exit 0\n"},
        {"crlf", "  script.sh: |+\n    echo hi\n    exit 0\n\n", "echo hi\nexit 0\n\n", true},
        {"invalid utf-8", "  # caf\xe9\n  script.sh: |\n    a\xffz\n", "a\xEF\xBF\xBDz\n"},
    };
    // The kubectl comparison is an extra. Without the binary, the checks on the service's own
    // Apply and DryRun still run.
    const bool haveKubectl = ::access("/usr/bin/kubectl", X_OK) == 0;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one server, so each needs its own object names, or a value stored by an
        // earlier case could satisfy a later one.
        const std::string id = "block-" + std::to_string(n++);
        auto doc = [&](const std::string& name) {
            std::string text = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: " + name +
                               "\n  namespace: default\ndata:\n" + c.data;
            if (!c.crlf) return text;
            std::string out;
            for (char ch : text) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            return out;
        };
        auto stored = [&](const std::string& name) -> std::string {
            auto obj = server->getObject("/api/v1/namespaces/default/configmaps/" + name);
            // Returning a marker rather than failing here lets the caller's comparison report a
            // missing object as a plain mismatch.
            if (!obj) return "<not stored>";
            return std::string(obj->at("data").at("script.sh").as_string());
        };
        ASSERT_TRUE(svc->Apply(ctx, kCluster, doc(id + "-one")).ok());
        EXPECT_EQ(stored(id + "-one"), c.want);

        // The case first and last among three documents.
        std::string sep = c.crlf ? "---\r\n" : "---\n";
        std::string first = doc(id + "-first");
        // The unterminated case would otherwise run its last line into the separator, giving "exit
        // 0---". The copy placed last keeps its missing line break, so that case is still covered.
        if (first.back() != '\n') first += '\n';
        auto st = svc->Apply(
            ctx, kCluster, first + sep + configMap(id + "-between", "x") + sep + doc(id + "-last"));
        ASSERT_TRUE(st.ok()) << st.error().text();
        EXPECT_EQ(stored(id + "-first"), c.want);
        EXPECT_EQ(stored(id + "-last"), c.want);

        server->clearRequests();
        // The document under test comes second, so it is read as part of a multi-document manifest
        // and its POST is the last one recorded, which is what lastWrite returns.
        auto report =
            svc->DryRun(ctx, kCluster, configMap(id + "-dry0", "x") + sep + doc(id + "-dry"));
        ASSERT_TRUE(report.ok()) << report.error().text();
        auto sent = lastWrite("POST");
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(boost::json::parse(sent->body).at("data").at("script.sh").as_string(), c.want);

        if (!haveKubectl) continue;
        std::string file =
            dir.write(id + ".yaml", configMap(id + "-k0", "x") + sep + doc(id + "-kubectl"));
        auto [kctx, cancel] = base::withTimeout(ctx, std::chrono::seconds(60));
        // kubectl sends a similar pair of documents to the same server, which makes it the
        // reference for the expected value. Its cache goes into the test's directory, so nothing
        // from another run or the user's home directory is picked up.
        auto applied =
            base::runCombined(kctx, "/usr/bin/kubectl",
                              {"--kubeconfig=" + dir.file("kubeconfig"),
                               "--cache-dir=" + dir.file("kubectl-cache"), "apply", "-f", file});
        cancel();
        // The message dereferences applied.error, which works because gtest evaluates the streamed
        // text only when the assertion fails, and then the error is set.
        ASSERT_FALSE(applied.error.has_value()) << applied.error->text() << applied.output;
        EXPECT_EQ(stored(id + "-kubectl"), c.want) << "kubectl stored another value";
    }
}

}  // namespace
