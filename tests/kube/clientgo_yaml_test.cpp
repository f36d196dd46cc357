// Resource YAML (against kubectl's printing and checked-in goldens), events and config data.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <type_traits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/json.h"
#include "base/process.h"
#include "base/textfmt.h"
#include "base/yaml.h"
#include "cluster_reads_fixture.h"
#include "fixtures/lowered_limits.h"
#include "kube/kind_names.h"

namespace {

using kubetest::kCluster;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Checks how cluster objects are printed as YAML, how their events are selected, and how ConfigMap
// and Secret data is read and replaced. Printed YAML is compared with golden files and, where
// /usr/bin/kubectl exists, with kubectl's output for the same object after the server's fields are
// filtered out. The event tests look at the returned lines and also at the recorded request
// targets, so they clear the request log right before the call they measure. The data tests write
// through the service and then read the stored object straight from the server.
std::string goldenPath(const std::string& name) {
    return std::string(TAVELUND_SOURCE_DIR) + "/tests/kube/testdata/yaml/" + name + ".yaml";
}

// A file that can't be opened gives an empty string, so a missing golden shows up as a failed
// comparison.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// withoutServerFields removes from kubectl's printing the lines of the fields the service
// drops: metadata's creationTimestamp, generation, managedFields, resourceVersion and uid, and
// the top-level status.
std::string withoutServerFields(const std::string& yaml) {
    std::istringstream in(yaml);
    std::string out, top;
    // Kept from line to line: whatever is nested below a dropped key goes with it until the next
    // key at the same or an outer level decides anew. That is how the whole managedFields block
    // disappears.
    bool skipping = false;
    for (std::string line; std::getline(in, line);) {
        // A "-" in the first column is an item of a list that belongs to the key above it, because
        // kubectl doesn't indent lists below their key. Such a line must not count as a new key.
        bool topLevel = !line.empty() && line[0] != ' ' && line[0] != '-';
        if (topLevel) {
            top = line.substr(0, line.find(':'));
            // Any other top-level key switches skipping off again, so what follows the status
            // block is kept.
            skipping = top == "status";
        } else if (top == "metadata" && line.rfind("  ", 0) == 0 && line.size() > 2 &&
                   line[2] != ' ' && line[2] != '-') {
            // For "  uid: abc" the colon is at index 5, so 3 characters are taken from index 2,
            // giving "uid". Only keys indented by exactly two spaces get here, so the uid inside
            // an owner reference is kept.
            std::string key = line.substr(2, line.find(':') - 2);
            skipping = key == "creationTimestamp" || key == "generation" ||
                       key == "managedFields" || key == "resourceVersion" || key == "uid";
        }
        if (!skipping) out += line + "\n";
    }
    return out;
}

class Yaml : public kubetest::ClusterReads {
  protected:
    void SetUp() override {
        startServer(true);
        // Most values are strings that YAML would read as something else without quotes, such as
        // "yes", "0755", "null" or "~", and the long ones test line folding. The keys "10" and "9"
        // test the sorting: as text 10 comes first, as numbers 9 does.
        add(R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"yaml-edge","namespace":"default",
            "labels":{"app.kubernetes.io/name":"edge","version":"1.10"},
            "annotations":{"note":"a very long annotation text that goes on and on past the eightieth column so that it has to fold somewhere"}},
            "data":{"long":"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua.",
                    "longword":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                    "yes":"yes","no":"No","on":"ON","number":"123","octal":"0755","float":"1e3","hex":"0x1F",
                    "bool":"true","null":"null","tilde":"~","empty":"","colon":"key: value","dash":"- item",
                    "lead":" leading","trail":"trailing ","hash":"#comment","bang":"!tag","star":"*alias",
                    "quote":"it's \"quoted\"","multi":"line one\nline two\n","nofinal":"a\nb","tab":"a\tb",
                    "unicode":"héllo wörld ✓","date":"2024-05-01","time":"12:30","dot":".5","infinity":".inf",
                    "10":"numeric key","9":"sorted by value","b10":"x","b9":"y"}})");
    }

    // Makes two independent comparisons of the same output. The golden check works on every
    // machine, while the second one shows that the golden still agrees with the installed kubectl.
    void expectMatches(const char* type, const char* ns, const char* name,
                       const std::string& golden) {
        SCOPED_TRACE(golden);
        // An empty ns stands for a cluster-scoped type such as nodes: the address then has no ":"
        // part, and kubectl gets no "-n" further down.
        std::string address = ns[0] ? std::string(type) + ":" + ns : type;
        auto ours = svc->GetResourceYAML(ctx, kCluster, address, name);
        ASSERT_TRUE(ours.ok()) << ours.error().text();
        // With this variable set, the golden is overwritten before it is read back. The golden
        // comparison then proves nothing in that run, and only the kubectl comparison can still
        // find a difference.
        if (std::getenv("TAVELUND_UPDATE_GOLDENS") != nullptr)
            std::ofstream(goldenPath(golden)) << *ours;
        EXPECT_EQ(*ours, readFile(goldenPath(golden)));

        // Returns without a failure or a skip, as the golden has already been checked.
        if (::access("/usr/bin/kubectl", X_OK) != 0) return;
        // The cache directory lies in the test's own directory, so kubectl neither reads nor
        // changes the discovery cache of the user who runs the tests.
        std::vector<std::string> args{"--kubeconfig=" + dir.file("kubeconfig"),
                                      "--cache-dir=" + dir.file("kubectl-cache"),
                                      "get",
                                      type,
                                      name,
                                      "-o",
                                      "yaml"};
        if (ns[0]) args.insert(args.end(), {"-n", ns});
        // Bounds the run, so that a hanging kubectl fails the test instead of blocking it.
        auto [kctx, cancel] = base::withTimeout(ctx, std::chrono::seconds(60));
        auto printed = base::runCombined(kctx, "/usr/bin/kubectl", args);
        cancel();
        ASSERT_FALSE(printed.error.has_value()) << printed.error->text() << "\n" << printed.output;
        EXPECT_EQ(*ours, withoutServerFields(printed.output));
    }
};

TEST_F(Yaml, MatchesKubectlByteForByte) {
    expectMatches("configmaps", "default", "yaml-edge", "configmap-edge");
    expectMatches("pods", "default", "web-1", "pod-web-1");
    expectMatches("deployments", "default", "web", "deployment-web");
    expectMatches("secrets", "default", "db-credentials", "secret");
    expectMatches("services", "default", "web", "service-web");
    expectMatches("nodes", "", "node-1", "node");
    expectMatches("ingresses", "default", "web", "ingress-web");
}

// kubectl reads "\'" in a double-quoted string as an apostrophe; our reader refused the file.
TEST_F(Yaml, EscapedApostropheReadAsKubectlReadsIt) {
    // Skips the whole test, since its point is the agreement of two readers and one of them would
    // be absent.
    if (::access("/usr/bin/kubectl", X_OK) != 0) GTEST_SKIP() << "kubectl is not installed";
    const struct {
        const char* name;
        std::string value;  // as the manifest writes it
        std::string want;
    } cases[] = {
        {"one escape", R"("it\'s")", "it's"},
        {"beside other escapes", R"("\'x\' \t \"y\"")", "'x' \t \"y\""},
        {"after wide characters", "\"\u00fc\u65e5 \\'b\\'\"", "\u00fc\u65e5 'b'"},
        {"single quotes keep the backslash", R"('x\y')", "x\\y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string manifest =
            "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: quoted\n  namespace: default\n"
            "data:\n  v: " +
            c.value + "\n";
        auto ours = base::parseYaml(manifest);
        ASSERT_TRUE(ours.ok()) << ours.error().text();
        // Our reading is checked against the fixed value first and kubectl's against ours
        // afterwards, so all three must agree.
        EXPECT_EQ(ours->at("data").at("v").as_string(), c.want);

        const std::string file = dir.write("quoted.yaml", manifest);
        auto [kctx, cancel] = base::withTimeout(ctx, std::chrono::seconds(60));
        // The two output streams are kept apart because a warning on stderr would make the JSON
        // unreadable. The client dry run creates nothing on the server, and JSON is requested so
        // that the value kubectl read is compared, not the way it would quote it in YAML.
        auto printed = base::runSplit(
            kctx, "/usr/bin/kubectl",
            {"--kubeconfig=" + dir.file("kubeconfig"), "--cache-dir=" + dir.file("kubectl-cache"),
             "create", "--dry-run=client", "--validate=false", "-o", "json", "-f", file});
        cancel();
        ASSERT_FALSE(printed.error.has_value()) << printed.combined;
        auto theirs = base::parseJson(printed.standardOutput);
        ASSERT_TRUE(theirs.ok()) << printed.standardOutput;
        EXPECT_EQ(theirs->at("data").at("v").as_string(), ours->at("data").at("v").as_string());
    }
}

TEST_F(Yaml, DropsServerFieldsKeepsTheRest) {
    // Blanks around both the type and the namespace are accepted here, unlike in GetResourceData,
    // which refuses them.
    auto y = svc->GetResourceYAML(ctx, kCluster, "  pods : default ", "web-1");
    ASSERT_TRUE(y.ok()) << y.error().text();
    // The line breaks and indentation are part of the search: "\n  uid:" finds the uid of metadata
    // but not the deeper one in ownerReferences, which must stay.
    for (const char* gone :
         {"\nstatus:", "managedFields", "resourceVersion:", "\n  uid:", "creationTimestamp:"})
        EXPECT_THAT(*y, Not(HasSubstr(gone))) << gone;
    for (const char* kept :
         {"apiVersion: v1\n", "kind: Pod\n", "ownerReferences:", "labels:", "\nspec:\n"})
        EXPECT_THAT(*y, HasSubstr(kept)) << kept;
    EXPECT_EQ(y->back(), '\n');

    // Namespaces are read cluster-wide whatever the address says.
    server->clearRequests();
    auto ns = svc->GetResourceYAML(ctx, kCluster, "namespaces:elsewhere", "default");
    ASSERT_TRUE(ns.ok()) << ns.error().text();
    auto reads = server->requests();
    ASSERT_FALSE(reads.empty());
    // Only the last request is compared, because discovery requests may come before it.
    EXPECT_EQ(reads.back().target, "/api/v1/namespaces/default");

    // The two failures stay distinct: a known type with a missing object keeps the NotFound kind,
    // while an unknown type is reported by its name.
    auto missing = svc->GetResourceYAML(ctx, kCluster, "pods", "nope");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().is(base::ErrorKind::NotFound));
    auto unknown = svc->GetResourceYAML(ctx, kCluster, "widgets", "a");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().text(), "resource not found: widgets");
}

// Known plurals map to their kind, and the match is case-sensitive: "Pods" is not known and stays
// plural. For other names each word gets a capital, where "-" and "." begin a new word but "_"
// does not, so "my-thing.v2_x" becomes "My-Thing.V2_x". "events" comes out as "Events", also in
// the plural.
TEST(DeriveKindFromResource, KnownNamesAndWordCapitals) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"pods", "Pod"},
        {"persistentvolumeclaims", "PersistentVolumeClaim"},
        {"clusterrolebindings", "ClusterRoleBinding"},
        {"networkpolicies", "NetworkPolicy"},
        {"namespaces", "Namespace"},
        {"events", "Events"},
        {"po", "Po"},
        {"Pods", "Pods"},
        {"my-thing.v2_x", "My-Thing.V2_x"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(kube::deriveKindFromResource(c.in), c.want);
    }
}

class Events : public kubetest::ClusterReads {
  protected:
    void SetUp() override { startServer(true); }

    // eventRequests returns the targets of the recorded event lists.
    std::vector<std::string> eventRequests() const {
        std::vector<std::string> out;
        // Discovery requests are left out, so the tests can compare the result with an exact list.
        for (const auto& r : server->requests())
            if (r.target.rfind("/api/v1/", 0) == 0 && r.target.find("/events") != std::string::npos)
                out.push_back(r.target);
        return out;
    }
};

TEST_F(Events, SelectorAndScopePerResource) {
    // This event and the next concern the same node but lie in different namespaces, so only a
    // request across all namespaces finds both. The expected lines have the one from default
    // first, although it is added second.
    add(R"({"apiVersion":"v1","kind":"Event","metadata":{"name":"n1.1","namespace":"kube-system"},
        "involvedObject":{"kind":"Node","name":"node-1"},"type":"Warning","reason":"Rebooted","message":"node rebooted"})");
    add(R"({"apiVersion":"v1","kind":"Event","metadata":{"name":"n1.2","namespace":"default"},
        "involvedObject":{"kind":"Node","name":"node-1"},"type":"Normal","reason":"Ready","message":"node ready"})");
    // An empty ns turns into "default" in the target, and for nodes the given namespace is
    // ignored. The kind in the selector is derived from the resource name as typed, so "po" asks
    // for the kind Po, which matches no event and gives an empty list without an error.
    struct Case {
        const char* name;
        std::string ns, resource, object;
        std::string target;
        std::vector<std::string> lines;
    } cases[] = {
        {"pod in default",
         "",
         "pods",
         "crashy",
         "/api/v1/namespaces/default/events?fieldSelector="
         "involvedObject.kind%3DPod%2CinvolvedObject.name%3Dcrashy",
         {"Warning BackOff: Back-off restarting failed container crashy in pod "
          "crashy_default(pod-crashy)"}},
        {"node across namespaces",
         "default",
         "nodes",
         "node-1",
         "/api/v1/events?fieldSelector=involvedObject.kind%3DNode%2CinvolvedObject.name%3Dnode-1",
         {"Normal Ready: node ready", "Warning Rebooted: node rebooted"}},
        {"short name selects Po",
         "default",
         "po",
         "crashy",
         "/api/v1/namespaces/default/events?fieldSelector="
         "involvedObject.kind%3DPo%2CinvolvedObject.name%3Dcrashy",
         {}},
        {"no name lists the namespace", "", "events", "", "/api/v1/namespaces/default/events", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        auto lines = svc->ResourceEvents(ctx, kCluster, c.ns, c.resource, c.object);
        ASSERT_TRUE(lines.ok()) << lines.error().text();
        // Without an object name there is no selector, and the call returns every event of the
        // namespace. Just their number is checked for that case.
        if (std::string(c.name) != "no name lists the namespace")
            EXPECT_EQ(*lines, c.lines);
        else
            EXPECT_EQ(lines->size(), 3u);  // the two seeded pod events and n1.2
        // Exactly one events request per call is allowed; a second try with another scope or
        // selector would fail here.
        EXPECT_THAT(eventRequests(), ElementsAre(c.target));
    }
    auto pod = svc->PodEvents(ctx, kCluster, "default", "web-1");
    ASSERT_TRUE(pod.ok()) << pod.error().text();
    EXPECT_EQ(pod->size(), 1u);
}

TEST_F(Events, UnresolvableResourceListsInTheNamespace) {
    server->clearRequests();
    // "widgets" is known neither to discovery nor to the built-in table.
    auto lines = svc->ResourceEvents(ctx, kCluster, "team", "widgets", "w1");
    // A type that can't be resolved is no error for events. The kind is guessed from the name as
    // "Widgets", the given namespace is used, and the server simply finds nothing.
    ASSERT_TRUE(lines.ok()) << lines.error().text();
    EXPECT_THAT(*lines, IsEmpty());
    EXPECT_THAT(eventRequests(),
                ElementsAre("/api/v1/namespaces/team/events?fieldSelector="
                            "involvedObject.kind%3DWidgets%2CinvolvedObject.name%3Dw1"));
}

// A server that did not answer discovery is not asked for the events after all: the call
// ends after one limit with discovery's error.
TEST_F(Events, ASilentServerEndsTheCallAtDiscovery) {
    // The server's delay of 5 minutes is far longer than the lowered limit of 200 ms, so it is the
    // limit that ends the call.
    kubeclient::TimeLimits lowered;
    lowered.silence = std::chrono::milliseconds(200);
    // A named local object, so that it lives until the test ends and not just for this statement.
    fixtures::LoweredLimits limits(lowered);
    fixtures::Fault silence;
    silence.delay = std::chrono::minutes(5);
    silence.times = -1;
    // "/api" belongs to discovery, so the call gets stuck before it knows whether pods are
    // namespaced.
    server->injectFault("/api", silence);
    server->clearRequests();
    auto lines = svc->ResourceEvents(ctx, kCluster, "team", "pods", "web-1");
    ASSERT_FALSE(lines.ok());
    EXPECT_EQ(lines.error().text(), "Get \"" + server->url() + "/api\": no answer from " +
                                        server->url() + " within 200ms");
    EXPECT_THAT(eventRequests(), IsEmpty());
}

// Describe asked for the YAML and the events separately, each with its own discovery pass.
TEST_F(Events, YAMLAndEventsTogetherMatchTheSeparateCallsWithOneDiscoveryPass) {
    const struct {
        const char* name;
        std::string resource, object, ns, type;
        size_t passes;  // discovery passes (requests to /api); the server's groups serve one
                        // version each, so a type missing from the preferred versions needs no
                        // second pass over every version
    } cases[] = {
        {"pod", "pods:default", "crashy", "default", "pods", 1},
        {"node", "nodes", "node-1", "", "nodes", 1},
        {"missing object", "pods:default", "nope", "default", "pods", 1},
        {"unknown type", "widgets:team", "w1", "team", "widgets", 1},
        {"no name reads no object", "pods:default", "", "default", "pods", 1},
        {"blanks around the type resolve apart", " pods :default", "crashy", "default", " pods ",
         2},
    };
    // Turns either kind of result into one string, so that successes and errors can be compared in
    // the same way. The compile-time branch is needed because the YAML is already a string, while
    // the events are a list that must be joined first.
    auto text = [](const auto& r) {
        if (!r) return "error: " + r.error().text();
        if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, std::string>)
            return *r;
        else
            return base::join(*r, "\n");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto yaml = svc->GetResourceYAML(ctx, kCluster, c.resource, c.object);
        auto events = svc->ResourceEvents(ctx, kCluster, c.ns, c.type, c.object);
        // The two separate calls give the expected values and do their own discovery. Clearing the
        // log here leaves only the requests of the combined call to be counted.
        server->clearRequests();
        auto both = svc->ResourceYAMLAndEvents(ctx, kCluster, c.resource, c.object, c.ns, c.type);
        EXPECT_EQ(text(both.yaml), text(yaml));
        EXPECT_EQ(text(both.events), text(events));
        size_t passes = 0;
        // The whole target must be "/api"; reads below "/api/v1" don't count as a discovery pass.
        for (const auto& r : server->requests()) passes += r.target == "/api" ? 1 : 0;
        EXPECT_EQ(passes, c.passes);
    }
    // The comparisons above would also hold if both ways returned nothing, so this makes sure that
    // a real event comes through the combined call.
    EXPECT_THAT(
        svc->ResourceYAMLAndEvents(ctx, kCluster, "pods:default", "crashy", "default", "pods")
            .events.value(),
        ElementsAre(HasSubstr("Back-off restarting failed container crashy")));
}

class Data : public kubetest::ClusterReads {
  protected:
    void SetUp() override { startServer(true); }
};

TEST_F(Data, ConfigMapReadAndReplace) {
    add(R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"cm","namespace":"default"},
        "data":{"keep":"1","drop":"2"},"binaryData":{"blob":"AAEC","other":"AwQ="}})");
    auto data = svc->GetResourceData(ctx, kCluster, "configmaps:default", "cm");
    ASSERT_TRUE(data.ok()) << data.error().text();
    // Only the entries of data are returned; those of binaryData are left out.
    EXPECT_EQ(*data, (kube::StringMap{{"keep", "1"}, {"drop", "2"}}));

    // The given map replaces data as a whole and is not merged into it: "keep" changes, "new" is
    // added, and "drop" disappears because it is not listed.
    auto st =
        svc->UpdateResourceData(ctx, kCluster, "configmaps", "cm", {{"keep", "one"}, {"new", "x"}});
    ASSERT_TRUE(st.ok()) << st.error().text();
    auto stored = server->getObject("/api/v1/namespaces/default/configmaps/cm");
    EXPECT_EQ(boost::json::serialize(stored->at("data")), R"({"keep":"one","new":"x"})");
    // The update must leave binaryData alone, although the reader never saw it.
    EXPECT_EQ(stored->at("binaryData").as_object().size(), 2u);

    // An object without a data field reads as an empty map, and an update with an empty map stores
    // an empty object.
    add(R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"bare","namespace":"default"}})");
    auto bare = svc->GetResourceData(ctx, kCluster, "configmaps", "bare");
    ASSERT_TRUE(bare.ok()) << bare.error().text();
    EXPECT_THAT(*bare, IsEmpty());
    ASSERT_TRUE(svc->UpdateResourceData(ctx, kCluster, "configmaps", "bare", {}).ok());
    EXPECT_EQ(boost::json::serialize(
                  server->getObject("/api/v1/namespaces/default/configmaps/bare")->at("data")),
              "{}");
}

TEST_F(Data, ErrorsAndUntrimmedAddress) {
    fixtures::Fault conflictOnPut;
    conflictOnPut.status = 409;
    // The fault is limited to PUT, so the read that comes before the write still succeeds and the
    // conflict arises on the write itself.
    conflictOnPut.method = "PUT";
    server->injectFault("/api/v1/namespaces/default/configmaps/web-config", conflictOnPut);
    auto conflict =
        svc->UpdateResourceData(ctx, kCluster, "configmaps", "web-config", {{"a", "b"}});
    ASSERT_FALSE(conflict.ok());
    EXPECT_TRUE(conflict.error().is(base::ErrorKind::Conflict)) << conflict.error().text();

    // The update carries the resourceVersion it read.
    auto live = server->getObject("/api/v1/namespaces/default/configmaps/web-config");
    for (const auto& r : server->requests()) {
        if (r.method != "PUT") continue;
        EXPECT_EQ(boost::json::parse(r.body).at("metadata").at("resourceVersion"),
                  live->at("metadata").at("resourceVersion"));
    }

    // The type is taken as it stands, so the leading blank makes it an unknown name and is
    // repeated in the message.
    auto blanks = svc->GetResourceData(ctx, kCluster, " configmaps", "web-config");
    ASSERT_FALSE(blanks.ok());
    EXPECT_EQ(blanks.error().text(), "resource not found:  configmaps");

    // The data field exists here but is a string. That is an error, while a field that is absent
    // counts as empty.
    add(R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"odd","namespace":"default"},"data":"text"})");
    auto odd = svc->GetResourceData(ctx, kCluster, "configmaps", "odd");
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.error().text(), "resource has no data field");

    auto mem = svc->UpdateResourceData(ctx, "nobody", "configmaps", "x", {});
    ASSERT_FALSE(mem.ok());
    EXPECT_EQ(mem.error().text(), "unknown cluster: nobody");
}

TEST_F(Data, SecretValuesAreBytesBothWays) {
    // The length is given because the value contains a zero byte. Without it the string would end
    // after the first two bytes.
    const std::string binary("\xff\xfe\x00\x80 raw\n", 9);
    add((R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"bin","namespace":"default"},"type":"Opaque",
        "data":{"blob":")" +
         base::base64Encode(binary) + R"(","text":"aGVsbG8=","notb64":"@@@"}})")
            .c_str());
    auto data = svc->GetResourceData(ctx, kCluster, "secrets:default", "bin");
    ASSERT_TRUE(data.ok()) << data.error().text();
    EXPECT_EQ(data->at("blob"), binary);
    EXPECT_EQ(data->at("text"), "hello");
    // A stored value that isn't valid base64 is handed over unchanged, so one bad entry doesn't
    // make the others unreadable.
    EXPECT_EQ(data->at("notb64"), "@@@");

    // Taken before the write, so that the stored text of the blob can be compared with what is
    // there afterwards.
    auto before = server->getObject("/api/v1/namespaces/default/secrets/bin")->at("data");
    (*data).erase("notb64");
    (*data)["text"] = "héllo";
    // Writes back the map that was read, with one entry removed and one changed. The blob goes
    // through decoding and encoding on the way and must come out as the same base64 text.
    ASSERT_TRUE(svc->UpdateResourceData(ctx, kCluster, "secrets:default", "bin", *data).ok());
    auto after = server->getObject("/api/v1/namespaces/default/secrets/bin")->at("data");
    EXPECT_EQ(after.at("blob"), before.at("blob")) << "an untouched binary value changed";
    EXPECT_EQ(after.at("text").as_string(), base::base64Encode("héllo"));
    EXPECT_FALSE(after.as_object().contains("notb64"));

    // The singular name resolves but is not translated: the server refuses plain text.
    auto singular = svc->UpdateResourceData(ctx, kCluster, "secret", "bin", {{"k", "not base64!"}});
    EXPECT_FALSE(singular.ok());
}

}  // namespace
