// Ownership trees over an in-test object store.
#include "kube/tree_builder.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace json = boost::json;

// FakeSource holds objects by resource, namespace and name and records each get.
class FakeSource final : public kube::TreeSource {
  public:
    // text must hold metadata.name as a string, or the conversions throw. Cluster-scoped objects
    // are added under the namespace "".
    void add(const std::string& resource, const std::string& ns, const char* text) {
        json::object o = json::parse(text).as_object();
        // The name is copied out first because o is moved into the store on the next line.
        std::string name(o["metadata"].as_object()["name"].as_string());
        m_objects[resource][ns].emplace_back(name, std::move(o));
    }
    std::set<std::string> unmappedKinds;
    // Entries read "resource:namespace:name", so a cluster-scoped lookup shows an empty middle
    // part, as in "nodes::n1".
    std::vector<std::string> gets;

    // The lookup is exact, with no trimming. Nodes are absent here, so in this source they can be
    // reached only through resolveKind.
    base::Result<kube::TreeResource> resolve(const std::string& r) override {
        static const std::map<std::string, kube::TreeResource> known = {
            {"pods", {"", "v1", "pods", true}},
            {"replicasets", {"apps", "v1", "replicasets", true}},
            {"deployments", {"apps", "v1", "deployments", true}},
            {"jobs", {"batch", "v1", "jobs", true}},
            {"cronjobs", {"batch", "v1", "cronjobs", true}},
            {"services", {"", "v1", "services", true}},
            {"clusterwidgets", {"example.com", "v1", "clusterwidgets", false}},
        };
        auto it = known.find(r);
        if (it == known.end()) return base::Error("resource not found: " + r);
        return it->second;
    }
    base::Result<kube::TreeResource> resolveKind(const std::string& group,
                                                 const std::string& version,
                                                 const std::string& kind) override {
        if (unmappedKinds.count(kind)) return base::Error("no matches for kind " + kind);
        static const std::map<std::string, kube::TreeResource> kinds = {
            {"ReplicaSet", {"apps", "v1", "replicasets", true}},
            {"Deployment", {"apps", "v1", "deployments", true}},
            {"Job", {"batch", "v1", "jobs", true}},
            {"CronJob", {"batch", "v1", "cronjobs", true}},
            {"Node", {"", "v1", "nodes", false}},
            {"ClusterWidget", {"example.com", "v1", "clusterwidgets", false}},
        };
        auto it = kinds.find(kind);
        if (it == kinds.end()) return base::Error("no matches for kind " + kind);
        // The table is searched by kind alone, so these two checks are what proves that the caller
        // split apiVersion correctly: "apps/v1" into "apps" and "v1", and plain "v1" into "" and
        // "v1".
        EXPECT_EQ(group, it->second.group);
        EXPECT_EQ(version, it->second.version);
        return it->second;
    }
    base::Result<json::object> get(const kube::TreeResource& r, const std::string& ns,
                                   const std::string& name) override {
        // Recorded before the search, so lookups that find nothing are counted as well.
        gets.push_back(r.resource + ":" + ns + ":" + name);
        // operator[] creates an empty entry for an unknown resource or namespace, so such a lookup
        // ends in the NotFound error below and not in an exception.
        for (auto& [n, o] : m_objects[r.resource][ns]) {
            if (n == name) return o;
        }
        return base::Error(r.resource + " \"" + name + "\" not found", base::ErrorKind::NotFound);
    }
    base::Result<json::array> list(const kube::TreeResource& r, const std::string& ns) override {
        json::array out;
        for (auto& [n, o] : m_objects[r.resource][ns]) {
            // The copy keeps the stored object whole, so a later get still returns its kind.
            json::object item = o;
            item.erase("kind");  // list items come without their kind
            out.push_back(std::move(item));
        }
        return out;
    }
    std::string status(const std::string& type, const json::object& obj) override {
        // Pods give their phase, replica sets are "Ready" whatever they hold, and the rest give
        // "", which the tree prints as empty parentheses.
        auto* st = obj.if_contains("status");
        if (type == "pods" && st) return std::string(st->as_object().at("phase").as_string());
        return type == "replicasets" ? "Ready" : "";
    }
    // Supplies by resource type the kind that the items from list() lack; an unknown type gives
    // "".
    std::string kindOf(const std::string& type) override {
        static const std::map<std::string, std::string> kinds = {
            {"pods", "Pod"},
            {"replicasets", "ReplicaSet"},
            {"deployments", "Deployment"},
            {"jobs", "Job"},
            {"cronjobs", "CronJob"},
            {"services", "Service"},
            {"clusterwidgets", "ClusterWidget"}};
        auto it = kinds.find(type);
        return it == kinds.end() ? "" : it->second;
    }

  private:
    // Keyed by resource, then namespace. The vector keeps the order of adding, which list() passes
    // on, and get() returns the first object with the name.
    std::map<std::string, std::map<std::string, std::vector<std::pair<std::string, json::object>>>>
        m_objects;
};

// Deployment web owns two replica sets through uid d1. Of those, web-abc owns both pods and
// web-old has none.
void addDeploymentFamily(FakeSource& src) {
    src.add("deployments", "shop", R"({"kind":"Deployment","metadata":{"name":"web","uid":"d1"}})");
    src.add("replicasets", "shop", R"({"kind":"ReplicaSet","metadata":{"name":"web-abc","uid":"r1",
        "ownerReferences":[{"apiVersion":"apps/v1","kind":"Deployment","name":"web","uid":"d1"}]}})");
    src.add("replicasets", "shop", R"({"kind":"ReplicaSet","metadata":{"name":"web-old","uid":"r0",
        "ownerReferences":[{"apiVersion":"apps/v1","kind":"Deployment","name":"web","uid":"d1"}]}})");
    // This replica set has no owner, so it must stay out of the tree of web although it shares the
    // namespace.
    src.add("replicasets", "shop",
            R"({"kind":"ReplicaSet","metadata":{"name":"api-1","uid":"r9"}})");
    src.add("pods", "shop", R"({"metadata":{"name":"web-abc-1","uid":"p1","ownerReferences":[
        {"apiVersion":"apps/v1","kind":"ReplicaSet","name":"web-abc","uid":"r1"}]},"status":{"phase":"Running"}})");
    src.add("pods", "shop", R"({"metadata":{"name":"web-abc-2","uid":"p2","ownerReferences":[
        {"apiVersion":"apps/v1","kind":"ReplicaSet","name":"web-abc","uid":"r1"}]},"status":{"phase":"Pending"}})");
}

TEST(ParentChain, DeploymentReplicaSetPod) {
    FakeSource src;
    addDeploymentFamily(src);
    auto t = kube::buildParentChain(src, "shop", "web-abc-1");
    ASSERT_TRUE(t.ok()) << t.error().text();
    // The walk goes up from the pod, but the text puts the topmost owner first and the pod last.
    EXPECT_EQ(*t, "  ↑ Deployment: web\n  ↑ ReplicaSet: web-abc\nPod: web-abc-1 (Running)");
}

TEST(ParentChain, EndsAndScopes) {
    FakeSource src;
    // The owner's apiVersion is "v1" with no slash, which has to be read as the core group "".
    src.add("pods", "kube-system", R"({"metadata":{"name":"etcd-n1","ownerReferences":[
        {"apiVersion":"v1","kind":"Node","name":"n1","uid":"n"}]},"status":{"phase":"Running"}})");
    src.add("nodes", "", R"({"metadata":{"name":"n1","uid":"n"}})");
    src.add("pods", "shop", R"({"metadata":{"name":"orphan"},"status":{"phase":"Running"}})");
    // The owner's kind resolves but no such replica set is stored, so its get fails. The chain
    // notes that and still succeeds.
    src.add("pods", "shop", R"({"metadata":{"name":"gone","ownerReferences":[
        {"apiVersion":"apps/v1","kind":"ReplicaSet","name":"deleted-rs","uid":"x"}]},"status":{"phase":"Failed"}})");
    // No mapping exists for Gadget, so the chain stops before any get of the owner.
    src.add("pods", "shop", R"({"metadata":{"name":"weird","ownerReferences":[
        {"apiVersion":"example.com/v9","kind":"Gadget","name":"g","uid":"x"}]},"status":{"phase":"Running"}})");
    // The pod lives in "shop" while its owner is stored under "", so the lookup works only if the
    // pod's namespace is dropped for a cluster-scoped kind.
    src.add("pods", "shop", R"({"metadata":{"name":"custom","ownerReferences":[
        {"apiVersion":"example.com/v1","kind":"ClusterWidget","name":"cw","uid":"x"}]},"status":{"phase":"Running"}})");
    src.add("clusterwidgets", "", R"({"metadata":{"name":"cw"}})");

    const struct {
        const char* name;
        std::string ns, pod, want;
    } cases[] = {
        {"mirror pod owned by a node", "kube-system", "etcd-n1",
         "  ↑ Node: n1\nPod: etcd-n1 (Running)"},
        {"no owners", "shop", "orphan", "Pod: orphan (Running)"},
        {"deleted owner", "shop", "gone",
         "  ↑ ReplicaSet: deleted-rs (not found)\nPod: gone (Failed)"},
        {"unmapped kind", "shop", "weird",
         "  ↑ Gadget: g (cannot resolve GVR)\nPod: weird (Running)"},
        {"cluster-scoped custom owner", "shop", "custom",
         "  ↑ ClusterWidget: cw\nPod: custom (Running)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = kube::buildParentChain(src, c.ns, c.pod);
        ASSERT_TRUE(t.ok()) << t.error().text();
        EXPECT_EQ(*t, c.want);
    }
    // The recorded gets prove the empty namespace and that each of these owners is fetched exactly
    // once.
    EXPECT_EQ(std::count(src.gets.begin(), src.gets.end(), "nodes::n1"), 1);
    EXPECT_EQ(std::count(src.gets.begin(), src.gets.end(), "clusterwidgets::cw"), 1);

    // A missing starting pod fails the call and keeps its NotFound kind, whereas a missing owner
    // is only a note in the chain.
    auto missing = kube::buildParentChain(src, "shop", "nope");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().is(base::ErrorKind::NotFound));
}

TEST(ParentChain, TwoObjectCycleEnds) {
    // Two replica sets that own each other would loop forever without the seen check.
    FakeSource src;
    src.add("pods", "shop", R"({"metadata":{"name":"p","ownerReferences":[
        {"apiVersion":"apps/v1","kind":"ReplicaSet","name":"a","uid":"ua"}]},"status":{"phase":"Running"}})");
    src.add("replicasets", "shop", R"({"metadata":{"name":"a","uid":"ua","ownerReferences":[
        {"apiVersion":"apps/v1","kind":"ReplicaSet","name":"b","uid":"ub"}]}})");
    src.add("replicasets", "shop", R"({"metadata":{"name":"b","uid":"ub","ownerReferences":[
        {"apiVersion":"apps/v1","kind":"ReplicaSet","name":"a","uid":"ua"}]}})");
    // The walk goes p, a, b and then a again. The second a is printed with the note and ends the
    // chain, so it stands at the top of the text.
    auto t = kube::buildParentChain(src, "shop", "p");
    ASSERT_TRUE(t.ok()) << t.error().text();
    EXPECT_EQ(*t,
              "  ↑ ReplicaSet: a (cycle: already shown)\n  ↑ ReplicaSet: b\n  ↑ ReplicaSet: a\n"
              "Pod: p (Running)");
}

TEST(ChildTree, DeploymentWithReplicaSetsAndPods) {
    FakeSource src;
    addDeploymentFamily(src);
    auto t = kube::buildChildTree(src, "shop", "deployments", "web");
    ASSERT_TRUE(t.ok()) << t.error().text();
    // The heading repeats the resource type as it was passed in, while children show their kind.
    // Each level down adds two spaces of indent.
    EXPECT_EQ(*t,
              "deployments: web\n"
              "  ReplicaSet: web-abc (Ready)\n"
              "    Pod: web-abc-1 (Running)\n"
              "    Pod: web-abc-2 (Pending)\n"
              "  ReplicaSet: web-old (Ready)");
}

TEST(ChildTree, OtherShapes) {
    FakeSource src;
    // Has a uid, so the search for children does run and comes back empty.
    src.add("deployments", "shop", R"({"metadata":{"name":"lonely","uid":"d2"}})");
    src.add("deployments", "shop", R"({"metadata":{"name":"nouid"}})");
    // The uid is there so that the service is turned down for its type and not for lacking one.
    src.add("services", "shop", R"({"metadata":{"name":"svc","uid":"s1"}})");
    src.add("cronjobs", "shop", R"({"metadata":{"name":"nightly","uid":"c1"}})");
    src.add("jobs", "shop",
            R"({"kind":"Job","metadata":{"name":"nightly-1","uid":"j1","ownerReferences":[
        {"apiVersion":"batch/v1","kind":"CronJob","name":"nightly","uid":"c1"}]}})");
    // Owned by the job nightly-1, yet absent from the expected text: a cron job's tree ends at its
    // jobs.
    src.add("pods", "shop", R"({"metadata":{"name":"nightly-1-x","ownerReferences":[
        {"apiVersion":"batch/v1","kind":"Job","name":"nightly-1","uid":"j1"}]},"status":{"phase":"Succeeded"}})");
    // None of these shapes is an error; the call succeeds, and where no children can be shown a
    // note takes their place.
    const struct {
        const char* name;
        std::string type, obj, want;
    } cases[] = {
        {"deployment without replica sets", "deployments", "lonely",
         "deployments: lonely\n  (no child resources found)"},
        {"object without uid", "deployments", "nouid",
         "deployments: nouid\n  (no UID, cannot find children)"},
        {"type without children", "services", "svc",
         "services: svc\n  (no child resources for this type)"},
        {"cron job lists jobs only", "cronjobs", "nightly",
         "cronjobs: nightly\n  Job: nightly-1 ()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = kube::buildChildTree(src, "shop", c.type, c.obj);
        ASSERT_TRUE(t.ok()) << t.error().text();
        EXPECT_EQ(*t, c.want);
    }
    // The leading space reaches the lookup untouched, which is why the message has two spaces
    // after the colon.
    auto bad = kube::buildChildTree(src, "shop", " deployments", "web");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "resource not found:  deployments");
}

}  // namespace
