// Lists read as they arrive, keeping only the members their readers read, give exactly what the
// whole documents give: on generated lists and on the test server's objects.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kube/clientgo_internal.h"
#include "kube/clientgo_service.h"
#include "kube/health_summary.h"
#include "kube/metrics_text.h"
#include "kube/object_details.h"
#include "kube/object_fields.h"
#include "kube/read_fields.h"
#include "kubeclient/dynamic.h"

namespace kube {
namespace {

namespace json = base::json;

// Each status rule runs over the same items, whatever kind they would be in a cluster: generated
// objects carry no kind of their own and mix the members of several.
const char* const kTypes[] = {
    "pods",        "persistentvolumeclaims", "jobs",     "nodes",      "daemonsets", "deployments",
    "replicasets", "statefulsets",           "services", "configmaps", "cronjobs",   "widgets"};

// Generator makes objects whose members vary in presence, type, case and repetition, with the
// bulk a real object carries (labels, managed fields) around them.
class Generator {
  public:
    // A seed repeats its lists only within one toolchain: the standard leaves open how
    // uniform_int_distribution maps the engine's numbers and in which order the operands of a +
    // that draw are evaluated.
    explicit Generator(unsigned seed) : m_rng(seed) {}

    // About one item in twenty is not an object, so the readers also meet null, numbers and
    // strings where an object belongs.
    std::string list(int n) {
        std::string out =
            R"({"kind":"List","apiVersion":"v1","metadata":{"resourceVersion":"7"},"items":[)";
        for (int i = 0; i < n; ++i) {
            if (i > 0) out += ",";
            out += pick(20) == 0 ? scalar() : object(i);
        }
        return out + "]}";
    }

  private:
    // Gives 0 to n - 1, so pick(4) == 0 holds one time in four. n must be at least 1: with 0, n -
    // 1 wraps to the largest unsigned value.
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(m_rng); }

    // The last number is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one. The
    // count given to pick must follow the array: too small leaves entries out, too large reads
    // past the end.
    std::string scalar() {
        const char* s[] = {"null", "1", "\"x\"", "true", "[]", "-2.5", "18446744073709551615"};
        return s[pick(7)];
    }
    std::string word() {
        const char* w[] = {"\"Running\"",    "\"Pending\"", "\"Failed\"", "\"Succeeded\"",
                           "\"Bound\"",      "\"True\"",    "\"False\"",  "\"Ready\"",
                           "\"Guaranteed\"", "\"\""};
        return w[pick(10)];
    }
    // value is a member value of any kind, mostly of the kind the readers expect.
    std::string value(bool wantInt) {
        // Cases 2 to 5 give the expected kind, so four values in six are of it; the others are an
        // arbitrary scalar or a nested object.
        switch (pick(6)) {
            case 0:
                return scalar();
            case 1:
                return "{\"x\":" + word() + "}";
            default:
                // The cast comes before the subtraction, giving -1 to 3. Subtracting from an
                // unsigned 0 would wrap and print 4294967295.
                return wantInt ? std::to_string(static_cast<int>(pick(5)) - 1) : word();
        }
    }
    // One key in fifteen starts with a capital, "status" becoming "Status", so both ways of
    // reading must agree on whether such a member counts.
    std::string key(const char* k) {
        if (pick(15) != 0) return std::string("\"") + k + "\"";
        std::string up = k;
        up[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(up[0])));
        return "\"" + up + "\"";
    }
    std::string member(const char* k, const std::string& v) { return key(k) + ":" + v; }
    // A member that is kept brings its own trailing comma, so the caller must end the object with
    // a fixed member, as "\"x\":1}" does. The value is built, and its numbers drawn, even when the
    // member is dropped.
    std::string maybe(const char* k, const std::string& v) {
        return pick(4) == 0 ? std::string() : member(k, v) + ",";
    }
    // Requests and limits share the one text q, so when both are present they are equal unless
    // limits is drawn as "{}", one time in three.
    std::string resources() {
        std::string q = "{" + maybe("cpu", pick(2) ? "\"100m\"" : "\"200m\"") +
                        maybe("memory", pick(2) ? "\"64Mi\"" : value(false)) + "\"x\":1}";
        return "{" + maybe("requests", q) + maybe("limits", pick(3) ? q : "{}") + "\"claims\":[]}";
    }
    std::string containers() {
        std::string out = "[";
        // n is drawn once, in the initialiser, giving 0 to 2 containers; a pick in the condition
        // would draw a new bound on each round.
        for (unsigned i = 0, n = pick(3); i < n; ++i)
            out += (i ? "," : "") + std::string("{\"name\":\"c\",") +
                   maybe("resources", resources()) + "\"image\":\"i\"}";
        return out + "]";
    }
    // The count is drawn apart from that of containers(), so an object may have more statuses than
    // containers, or fewer.
    std::string containerStatuses() {
        std::string out = "[";
        for (unsigned i = 0, n = pick(3); i < n; ++i)
            out += (i ? "," : "") + std::string("{") + maybe("restartCount", value(true)) +
                   maybe("ready", pick(2) ? "true" : value(false)) +
                   R"("state":{"running":{"startedAt":"2026-01-01T00:00:00Z"}}})";
        return out + "]";
    }
    // Gives 0 to 3 conditions, so a "Ready" one may be missing, repeated, without a status or
    // beside one whose type is not a string.
    std::string conditions() {
        std::string out = "[";
        for (unsigned i = 0, n = pick(4); i < n; ++i)
            out += (i ? "," : "") + std::string("{") +
                   maybe("type", pick(2) ? "\"Ready\"" : value(false)) + maybe("status", word()) +
                   R"("reason":"r"})";
        return out + "]";
    }
    // One object carries members of pods, workloads, claims, events and pod metrics together, so a
    // single list can feed every reader under test.
    std::string object(int i) {
        std::string md =
            "{" + maybe("namespace", "\"ns" + std::to_string(pick(3)) + "\"") +
            member("name", pick(10) ? "\"obj-" + std::to_string(i) + "\"" : value(false)) +
            R"(,"labels":{"app":"a"},"managedFields":[{"manager":"m","fieldsV1":{"f:status":{}}}]})";
        // One time in six containers is a scalar instead of an array, before maybe() decides
        // whether it appears at all.
        std::string spec = "{" + maybe("nodeName", value(false)) + maybe("replicas", value(true)) +
                           maybe("containers", pick(6) ? containers() : scalar()) + "\"x\":0}";
        std::string status = "{" + maybe("phase", value(false)) + maybe("qosClass", value(false)) +
                             maybe("containerStatuses", containerStatuses()) +
                             maybe("conditions", conditions()) + maybe("succeeded", value(true)) +
                             maybe("active", value(true)) + maybe("failed", value(true)) +
                             maybe("readyReplicas", value(true)) +
                             maybe("desiredNumberScheduled", value(true)) +
                             maybe("numberReady", value(true)) + "\"observedGeneration\":1}";
        // event and usage are fragments without braces, each empty or ending in a comma, so they
        // can stand in front of the metadata member that is always written.
        std::string event =
            maybe("lastTimestamp", pick(2) ? "\"2026-03-04T05:06:07Z\"" : value(false)) +
            maybe("involvedObject", "{\"kind\":\"Pod\",\"name\":\"p\"}") + maybe("message", word());
        // This containers sits at the top of the object while the one in spec is nested, so
        // pruning has to go by path and not by name alone.
        std::string usage =
            maybe("containers", "[{\"name\":\"c\",\"usage\":{\"cpu\":\"5m\",\"memory\":\"3Mi\"}}]");
        // One time in fifteen metadata, and likewise status, is a scalar, so a reader cannot count
        // on finding an object there.
        std::string obj = "{" + event + usage + member("metadata", pick(15) ? md : scalar()) + "," +
                          maybe("spec", spec) + member("status", pick(15) ? status : scalar());
        // A repeated member: the last one wins in both readers.
        if (pick(8) == 0) obj += ",\"status\":" + status;
        return obj + "}";
    }

    // Each pick advances the engine, so adding or removing one changes what a seed generates from
    // that point on.
    std::mt19937 m_rng;
};

// streamedItems reads text as a list in pieces of `piece` bytes, as a connection may deliver
// them (a name, a number or an escape cut anywhere), handing each item (pruned to fields) to
// onItem.
void streamedItems(
    const std::string& text, const base::JsonFields& fields, size_t piece,
    const std::function<void(const json::value&)>& onItem,
    const std::function<void()>& onBegin = [] {}) {
    // The parser is handed the address of items, so items is a named local declared before it and
    // is destroyed after it.
    const base::JsonItems items{onBegin, [&](json::value v) { onItem(v); }};
    base::JsonParser p({}, {&fields, &items});
    // substr shortens the last piece: 16 bytes in pieces of 7 go out as 7, 7 and 2. piece must not
    // be 0, or the loop never ends. A failed ASSERT leaves only this function, and the caller goes
    // on with the items received so far.
    for (size_t i = 0; i < text.size(); i += piece)
        ASSERT_TRUE(p.write(std::string_view(text).substr(i, piece)).ok());
    ASSERT_TRUE(p.finish().ok());
}

// objectOrEmpty lets items that are not objects through, so they too take a place in the list of
// names.
std::string nameOf(const json::value& v) {
    return nestedString(objectOrEmpty(v), {"metadata", "name"});
}

// expectPrunedGiveTheWholeResults reads the list `text` whole and streamed in pieces, pruned to
// each reader's fields, and expects every status rule, the details line, the health summary and
// the metrics texts to give the same either way.
void expectPrunedGiveTheWholeResults(const std::string& text, size_t piece) {
    auto doc = base::parseJson(text);
    ASSERT_TRUE(doc.ok()) << doc.error().text();
    // items refers into doc, so doc has to stay alive through all the comparisons below.
    const json::array& items = doc->get_object().at("items").get_array();

    // Both sides run the same extractStatus; only the input differs. A mismatch therefore points
    // at the pruning, for instance at a member the rule reads and statusFields(type) does not
    // name.
    for (const char* type : kTypes) {
        SCOPED_TRACE(type);
        NamesAndStatuses want, got;
        for (const auto& v : items) {
            want.names.push_back(nameOf(v));
            want.statuses.push_back(extractStatus(type, objectOrEmpty(v)));
        }
        // The pruned item lives only as long as the callback, so its name and status are taken out
        // here.
        streamedItems(text, statusFields(type), piece, [&](const json::value& v) {
            got.names.push_back(nameOf(v));
            got.statuses.push_back(extractStatus(type, objectOrEmpty(v)));
        });
        EXPECT_EQ(got, want);
    }

    // podDetailLine takes an object, so other items are skipped, and on both sides, or the two
    // lists of lines would not match up.
    std::vector<std::string> wantLines, gotLines;
    for (const auto& v : items)
        if (v.is_object()) wantLines.push_back(nameOf(v) + " " + podDetailLine(v.get_object()));
    streamedItems(text, podRowFields(), piece, [&](const json::value& v) {
        if (v.is_object()) gotLines.push_back(nameOf(v) + " " + podDetailLine(v.get_object()));
    });
    EXPECT_EQ(gotLines, wantLines);

    // One builder collects four passes over the same text, which stands in turn for the nodes,
    // pods, claims and warning events.
    HealthSummaryBuilder b;
    streamedItems(text, healthFields(HealthList::Nodes), piece, [&](auto& v) { b.addNode(v); });
    streamedItems(text, healthFields(HealthList::Pods), piece, [&](auto& v) { b.addPod(v); });
    streamedItems(text, healthFields(HealthList::Claims), piece, [&](auto& v) { b.addPVC(v); });
    streamedItems(text, healthFields(HealthList::WarningEvents), piece,
                  [&](auto& v) { b.addWarningEvent(v); });
    // The whole array is passed four times, once for each of the roles the passes above gave the
    // text.
    EXPECT_EQ(b.summary(), buildHealthSummary(&items, &items, &items, &items));

    // With no item handler the parser hands back one pruned document from finish() instead of
    // separate items.
    base::JsonParser metrics({}, {&podMetricsFields(), nullptr});
    ASSERT_TRUE(metrics.write(text).ok());
    auto pruned = metrics.finish();
    ASSERT_TRUE(pruned.ok());
    auto gotUsage = podUsageTextsOf(*pruned);
    auto wantUsage = podUsageTexts(text);
    // A generated list may be one the metrics reader refuses. Both sides must then refuse it with
    // the same text, and this check has to be fatal because the lines below read the value or the
    // error of both.
    ASSERT_EQ(gotUsage.ok(), wantUsage.ok());
    if (wantUsage.ok())
        EXPECT_EQ(*gotUsage, *wantUsage);
    else
        EXPECT_EQ(gotUsage.error().text(), wantUsage.error().text());
}

TEST(StreamedLists, GeneratedListsGiveTheDocumentsResults) {
    // Pieces of 1 byte cut between all neighbouring bytes, and 7 cuts at shifting places inside
    // names and numbers.
    const size_t pieces[] = {1, 7, 4096};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // Seed 1 takes pieces of 7, seed 2 of 4096 and seed 3 of 1. Over 40 seeds that makes 14
        // runs with 7 and 13 with each of the others.
        const size_t piece = pieces[seed % 3];
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", pieces of " << piece);
        // Sixty items hold about three that are not objects, at one in twenty.
        expectPrunedGiveTheWholeResults(Generator(seed).list(60), piece);
    }
}

// The generator makes only the members the field table names, so a rule that starts reading
// another member would pass there; real objects carry everything a cluster reports, so the
// rule reads "" here where it read a value over the whole object.
TEST(StreamedLists, RealObjectsPrunedToTheFieldTableGiveTheirWholeResults) {
    std::string text = "{\"items\":[";
    bool first = true;
    const std::filesystem::path dirs[] = {
        std::filesystem::path(TAVELUND_SOURCE_DIR) / "tests/fixtures/kube_api_server/objects",
        std::filesystem::path(TAVELUND_SOURCE_DIR) / "tests/kube/testdata/objects"};
    // Directory order is unspecified, which does no harm here as both readers get the same joined
    // text. Each entry must be a JSON document with an items array; anything else put in these
    // directories fails the test.
    for (const auto& dir : dirs)
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(entry.path());
            std::stringstream all;
            all << in.rdbuf();
            auto doc = base::parseJson(all.str());
            ASSERT_TRUE(doc.ok()) << entry.path() << ": " << doc.error().text();
            for (const auto& item : doc->get_object().at("items").get_array()) {
                // The objects of all files end up in one list, so each rule also runs over kinds
                // it was not written for.
                text += (first ? "" : ",") + json::serialize(item);
                first = false;
            }
        }
    text += "]}";
    expectPrunedGiveTheWholeResults(text, 4096);
}

// A repeated "items" replaces the earlier one in a document; a streamed reader starts over.
TEST(StreamedLists, RepeatedItemsStartOver) {
    const std::string text =
        R"({"items":[{"metadata":{"name":"old"}}],"items":[{"metadata":{"name":"new"},"status":{"phase":"Running"}}]})";
    NamesAndStatuses got;
    // The begin callback clears got when the second "items" starts; without it "old" and its
    // status would stay in front of "new". Pieces of one byte put cuts inside both names.
    streamedItems(
        text, statusFields("pods"), 1,
        [&](const json::value& v) {
            got.names.push_back(nameOf(v));
            got.statuses.push_back(extractStatus("pods", objectOrEmpty(v)));
        },
        [&] { got = {}; });
    EXPECT_EQ(got, (NamesAndStatuses{{"new"}, {"Running"}}));
}

// Gives a test two ways to the same server: svc, whose answers are checked, and client, which
// fetches the documents to check them against.
class StreamedServerLists : public ::testing::Test {
  protected:
    // The kubeconfig is written from the running server and the client is built from that file, so
    // the order matters. A fatal failure here keeps the test body from running.
    void SetUp() override {
        server = fixtures::KubeApiServer::start();
        ASSERT_NE(server, nullptr);
        kc = server->writeKubeconfig(dir.file("kubeconfig"));
        // The callback reads kc through this when it is called, so the service must not be used
        // after the fixture is gone.
        svc = NewClientGoService(
            [this](const base::Context&) -> base::Result<std::vector<ClusterProfile>> {
                return std::vector<ClusterProfile>{{"c1", "Test", kc}};
            });
        auto c = kubeclient::Client::fromKubeconfig(kc);
        ASSERT_TRUE(c.ok()) << c.error().text();
        client = std::make_unique<kubeclient::Client>(std::move(c).value());
    }
    // documentItems is the whole list document's items, read the way lists were read before.
    json::array documentItems(const kubeclient::GroupVersionResource& gvr, const std::string& ns,
                              const kubeclient::ListOptions& opts = {}) {
        // EXPECT is used because ASSERT needs a function returning void; a failed listing is
        // recorded and gives an empty array.
        auto list = kubeclient::listDynamic(*client, ctx, gvr, ns, opts);
        EXPECT_TRUE(list.ok()) << list.error().text();
        return list.ok() ? std::move(list->items) : json::array();
    }

    // Members are destroyed in reverse order, so the directory holding the kubeconfig outlives the
    // server, the service and the client.
    fixtures::TempDir dir;
    std::string kc;
    std::unique_ptr<fixtures::KubeApiServer> server;
    std::shared_ptr<ClientGoService> svc;
    std::unique_ptr<kubeclient::Client> client;
    base::Context ctx = base::Context::background();
};

TEST_F(StreamedServerLists, SeededObjectsGiveTheDocumentsResults) {
    // Each row names one listing twice: as the address the service takes, "resource" or
    // "resource:namespace", and as the resource and namespace the plain client takes. Nodes belong
    // to no namespace.
    const struct {
        const char* address;
        kubeclient::GroupVersionResource gvr;
        const char* ns;
    } cases[] = {
        {"pods:default", {"", "v1", "pods"}, "default"},
        {"pods:kube-system", {"", "v1", "pods"}, "kube-system"},
        {"nodes", {"", "v1", "nodes"}, ""},
        {"deployments:default", {"apps", "v1", "deployments"}, "default"},
        {"daemonsets:kube-system", {"apps", "v1", "daemonsets"}, "kube-system"},
        {"statefulsets:default", {"apps", "v1", "statefulsets"}, "default"},
        {"replicasets:default", {"apps", "v1", "replicasets"}, "default"},
        {"jobs:default", {"batch", "v1", "jobs"}, "default"},
        {"persistentvolumeclaims:default", {"", "v1", "persistentvolumeclaims"}, "default"},
        {"services:default", {"", "v1", "services"}, "default"},
        {"configmaps:default", {"", "v1", "configmaps"}, "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        NamesAndStatuses want;
        for (const auto& v : documentItems(c.gvr, c.ns)) {
            want.names.push_back(nameOf(v));
            want.statuses.push_back(extractStatus(c.gvr.resource, objectOrEmpty(v)));
        }
        auto got = svc->ListResourcesWithStatus(ctx, "c1", c.address);
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(*got, want);
        // The names are compared as a sequence, so the name-only listing must keep the document's
        // order too.
        auto names = svc->ListResources(ctx, "c1", c.address);
        ASSERT_TRUE(names.ok()) << names.error().text();
        EXPECT_EQ(*names, want.names);
    }

    StringMap wantDetails;
    for (const auto& v : documentItems({"", "v1", "pods"}, "default"))
        if (v.is_object()) wantDetails[nameOf(v)] = podDetailLine(v.get_object());
    // Keeps the comparison below from passing on two empty maps.
    ASSERT_FALSE(wantDetails.empty());
    auto details = svc->ListPodDetails(ctx, "c1", "default");
    ASSERT_TRUE(details.ok()) << details.error().text();
    EXPECT_EQ(*details, wantDetails);

    // The one listing gives what the two calls give.
    for (const std::string selector : {"", "app=web"}) {
        SCOPED_TRACE(selector);
        auto both = svc->ListPodsWithDetails(ctx, "c1", "default", selector);
        // The qualified name calls the base class's own version on the same object, bypassing any
        // override in ClientGoService.
        auto apart = svc->KubeResourceService::ListPodsWithDetails(ctx, "c1", "default", selector);
        ASSERT_TRUE(both.list.ok()) << both.list.error().text();
        ASSERT_TRUE(both.details.ok()) << both.details.error().text();
        ASSERT_TRUE(apart.list.ok() && apart.details.ok());
        EXPECT_EQ(*both.list, *apart.list);
        // Only the details of listed pods are compared with the base version's map. A listed name
        // without details makes at() throw, and the size check then rules out entries for pods the
        // selector left out.
        for (const auto& name : both.list->names)
            EXPECT_EQ(both.details->at(name), apart.details->at(name));
        EXPECT_EQ(both.details->size(), both.list->names.size());
    }

    // The selector narrows the events alone; the three other listings are read in full across all
    // namespaces.
    kubeclient::ListOptions warnings;
    warnings.fieldSelector = "type=Warning";
    const json::array nodes = documentItems({"", "v1", "nodes"}, "");
    const json::array pods = documentItems({"", "v1", "pods"}, "");
    const json::array pvcs = documentItems({"", "v1", "persistentvolumeclaims"}, "");
    const json::array events = documentItems({"", "v1", "events"}, "", warnings);
    auto health = svc->ClusterHealthSummary(ctx, "c1");
    ASSERT_TRUE(health.ok()) << health.error().text();
    EXPECT_EQ(*health, buildHealthSummary(&nodes, &pods, &pvcs, &events));

    // The raw body goes through podUsageTexts, the same text-based path the generated lists are
    // measured against.
    auto body = client->rawGet(ctx, "/apis/metrics.k8s.io/v1beta1/namespaces/default/pods");
    ASSERT_TRUE(body.ok()) << body.error().text();
    auto usage = svc->ListPodMetrics(ctx, "c1", "default");
    ASSERT_TRUE(usage.ok()) << usage.error().text();
    EXPECT_EQ(*usage, *podUsageTexts(*body));
}

TEST_F(StreamedServerLists, PodsWithDetailsListThePodsOnce) {
    ASSERT_TRUE(svc->ListPodsWithDetails(ctx, "c1", "default", "").list.ok());  // discovery
    // Forgets the requests of the first call, so only those of the second are counted.
    server->clearRequests();
    auto both = svc->ListPodsWithDetails(ctx, "c1", "default", "");
    ASSERT_TRUE(both.list.ok()) << both.list.error().text();
    size_t listings = 0;
    // rfind from position 0 can match only at the start, making this a prefix test: a target with
    // query parameters counts as well. Separate listings for names and details would give 2.
    for (const auto& r : server->requests())
        listings += r.target.rfind("/api/v1/namespaces/default/pods", 0) == 0 ? 1 : 0;
    EXPECT_EQ(listings, 1u);
}

TEST_F(StreamedServerLists, ErrorsStayAsTheyWere) {
    // The slash makes the namespace invalid as a single path segment. The combined call must
    // report the same text as the plain listing, and its details must fail along with its list.
    auto missing = svc->ListPodsWithDetails(ctx, "c1", "bad/ns", "");
    ASSERT_FALSE(missing.list.ok());
    auto apart = svc->ListResourcesWithStatus(ctx, "c1", "pods:bad/ns");
    ASSERT_FALSE(apart.ok());
    EXPECT_EQ(missing.list.error().text(), apart.error().text());
    EXPECT_FALSE(missing.details.ok());
}

}  // namespace
}  // namespace kube
