// Cost estimate, certificate expiry, RBAC subjects and CRD fields from fixed objects.
#include "kube/inventory_records.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

namespace json = boost::json;

// Both helpers throw on malformed text, so a broken fixture cannot pass for an empty list or
// object.
json::array arr(const char* text) {
    return json::parse(text).as_array();
}
json::object obj(const char* text) {
    return json::parse(text).as_object();
}

TEST(CostEstimate, WorkedExample) {
    auto nodes = arr(R"([{"status":{"capacity":{"cpu":"2","memory":"8Gi"}}},
                         {"status":{"capacity":{"cpu":"2","memory":"8Gi"}}}])");
    // The init container asks for 8 cores, which would show clearly in the total if it were
    // counted; only the regular containers are.
    auto pods =
        arr(R"([{"spec":{"containers":[{"resources":{"requests":{"cpu":"500m","memory":"1Gi"}}}],
                                 "initContainers":[{"resources":{"requests":{"cpu":"8"}}}]}}])");
    auto pvcs = arr(R"([{"spec":{"resources":{"requests":{"storage":"10Gi"}}}}])");
    auto e = kube::costEstimateFrom(&nodes, &pods, &pvcs);
    EXPECT_EQ(e.Nodes, 2);
    // Pod requests are added on top of node capacity: 2 + 2 + 0.5 cores here, and 8 + 8 + 1 GiB of
    // memory below.
    EXPECT_DOUBLE_EQ(e.CPU_cores, 4.5);
    EXPECT_DOUBLE_EQ(e.Memory_GiB, 17);
    EXPECT_DOUBLE_EQ(e.Storage_GiB, 10);
    // The monthly sum is 20 per core, 3 per GiB of memory and 0.1 per GiB of storage: 90 + 51 + 1
    // = 142.
    EXPECT_DOUBLE_EQ(e.MonthlyUSD, 142);
}

TEST(CostEstimate, RoundingAndFailedLists) {
    // The second container has no resources and must add nothing.
    auto pods = arr(
        R"([{"spec":{"containers":[{"resources":{"requests":{"cpu":"1n","memory":"1"}}},{}]}}])");
    auto e = kube::costEstimateFrom(nullptr, &pods, nullptr);
    EXPECT_EQ(e.Nodes, 0);
    // One nanocore is rounded up to a whole millicore, 0.001, while a single byte of memory is
    // kept as an exact fraction of a GiB. The price is taken from the rounded cores.
    EXPECT_DOUBLE_EQ(e.CPU_cores, 0.001);
    EXPECT_DOUBLE_EQ(e.Memory_GiB, 1.0 / 1073741824.0);
    EXPECT_DOUBLE_EQ(e.MonthlyUSD, 20 * 0.001 + 3.0 / 1073741824.0);
    EXPECT_EQ(kube::costEstimateFrom(nullptr, nullptr, nullptr), kube::CostEstimate{});
}

TEST(CertInfo, ExpiryAgainstAFixedClock) {
    using namespace std::chrono;
    // The clock is fixed at noon UTC, so the rows can step just inside a day on either side of it.
    const base::Timestamp now =
        time_point_cast<microseconds>(sys_days{year{2024} / 5 / 1}) + hours{12};
    // DaysLeft is cut toward zero: 36 hours ahead gives 1 and 36 hours ago gives -1, where
    // rounding down would give -2. So 0 covers almost a day on both sides of the expiry, and also
    // a text that is not a time. In the offset row 14:00+02:00 is noon UTC, exactly 30 days on.
    // The year 9999 is further away than a 64-bit count of nanoseconds can hold, about 292 years,
    // so the difference needs a coarser unit.
    const struct {
        const char* name;
        const char* notAfter;
        std::int64_t days;
    } cases[] = {
        {"36 hours ahead", "2024-05-03T00:00:00Z", 1},
        {"36 hours ago", "2024-04-30T00:00:00Z", -1},
        {"within the last day", "2024-05-02T11:59:59Z", 0},
        {"within the first day after", "2024-04-30T12:00:01Z", 0},
        {"offset form", "2024-05-31T14:00:00+02:00", 30},
        {"far future", "9999-12-31T23:59:59Z", 2913052},
        {"not a time", "next tuesday", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json::object cert = obj(R"({"metadata":{"name":"web-tls","namespace":"shop"},
            "spec":{"issuerRef":{"name":"letsencrypt","kind":"ClusterIssuer"}}})");
        cert["status"] = {{"notAfter", c.notAfter}};
        auto ci = kube::certInfoFrom(cert, now);
        // The text is kept as it was given, even when it cannot be read as a time.
        EXPECT_EQ(ci.NotAfter, c.notAfter);
        EXPECT_EQ(ci.DaysLeft, c.days);
        EXPECT_EQ(ci.Issuer, "letsencrypt");
    }
    // An issuerRef that is plain text gives an empty issuer, and a missing status gives 0 days
    // rather than a negative number.
    auto bare =
        kube::certInfoFrom(obj(R"({"metadata":{"name":"x"},"spec":{"issuerRef":"y"}})"), now);
    EXPECT_EQ(bare, (kube::CertInfo{"x", "", "", "", 0, ""}));
}

TEST(CertInfo, ReadyFromTheReadyCondition) {
    // The condition is found by its type, not its position. An empty result means that there is no
    // Ready condition, which differs from "Unknown", where the condition exists and says so.
    const struct {
        const char* name;
        const char* conditions;
        const char* want;
    } cases[] = {
        {"true", R"([{"type":"Ready","status":"True"}])", "Ready"},
        {"false", R"([{"type":"Ready","status":"False"}])", "NotReady"},
        {"unknown", R"([{"type":"Ready","status":"Unknown"}])", "Unknown"},
        {"not first", R"([{"type":"Issuing","status":"True"},{"type":"Ready","status":"False"}])",
         "NotReady"},
        {"no ready condition", R"([{"type":"Issuing","status":"True"}])", ""},
        {"not a list", R"({"type":"Ready"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json::object cert{{"status", {{"conditions", json::parse(c.conditions)}}}};
        // The default time is enough here, as these certificates have no notAfter to compare it
        // with.
        EXPECT_EQ(kube::certInfoFrom(cert, {}).Ready, c.want);
    }
}

TEST(RBACBindings, SubjectsRulesAndMissingRoles) {
    // The resourceNames entry has no place in the expected rule, which holds only verbs, resources
    // and API groups.
    auto roles = arr(R"([{"metadata":{"name":"reader","namespace":"shop"},
        "rules":[{"verbs":["get","list"],"resources":["pods"],"apiGroups":[""],"resourceNames":["x"]}]}])");
    // The second rule has only verbs and nonResourceURLs. It is kept with empty resources and
    // groups instead of being dropped.
    auto clusterRoles = arr(R"([{"metadata":{"name":"admin"},
        "rules":[{"verbs":["*"],"resources":["*"],"apiGroups":["*"]},{"verbs":["get"],"nonResourceURLs":["/healthz"]}]}])");
    // Binding b3 names a role that does not exist, b4 names one that exists only in another
    // namespace, and b5 has no subjects.
    auto roleBindings = arr(R"([
      {"metadata":{"name":"b1","namespace":"shop"},"roleRef":{"kind":"Role","name":"reader"},
       "subjects":[{"kind":"User","name":"alice"},{"kind":"Group","name":"devs"},
                   {"kind":"ServiceAccount","name":"ci","namespace":"tools"}]},
      {"metadata":{"name":"b2","namespace":"shop"},"roleRef":{"kind":"ClusterRole","name":"admin"},
       "subjects":[{"kind":"User","name":"bob"}]},
      {"metadata":{"name":"b3","namespace":"shop"},"roleRef":{"kind":"Role","name":"deleted"},
       "subjects":[{"kind":"User","name":"carol"}]},
      {"metadata":{"name":"b4","namespace":"other"},"roleRef":{"kind":"Role","name":"reader"},
       "subjects":[{"kind":"User","name":"dave"}]},
      {"metadata":{"name":"b5","namespace":"shop"},"roleRef":{"kind":"Role","name":"reader"}}])");
    auto crbs = arr(R"([{"metadata":{"name":"c1"},"roleRef":{"kind":"ClusterRole","name":"admin"},
        "subjects":[{"kind":"Group","name":"ops"}]}])");
    auto got = kube::rbacBindingsFrom(&roles, &clusterRoles, &roleBindings, &crbs);
    const kube::RBACRule reader{{"get", "list"}, {"pods"}, {""}};
    const std::vector<kube::RBACRule> admin = {{{"*"}, {"*"}, {"*"}}, {{"get"}, {}, {}}};
    // There is one row per subject, so b1 gives three and b5 none. A Role is looked up by
    // namespace and name: reader lives in shop, so dave in other gets no rules. A ClusterRole is
    // found by name alone, and bob's row still carries the binding's namespace. Rows with an
    // unresolved role stay in the list, so the binding remains visible.
    std::vector<kube::RBACBinding> want = {
        {"User", "alice", "", "Role", "reader", "shop", {reader}},
        {"Group", "devs", "", "Role", "reader", "shop", {reader}},
        {"ServiceAccount", "ci", "tools", "Role", "reader", "shop", {reader}},
        {"User", "bob", "", "ClusterRole", "admin", "shop", admin},
        {"User", "carol", "", "Role", "deleted", "shop", {}},
        {"User", "dave", "", "Role", "reader", "other", {}},
        {"Group", "ops", "", "ClusterRole", "admin", "", admin},
    };
    EXPECT_EQ(got, want);

    auto noRoles = kube::rbacBindingsFrom(nullptr, nullptr, &roleBindings, nullptr);
    // Without role lists the namespaced bindings still give 3 + 1 + 1 + 1 = 6 rows, each subject
    // with empty rules.
    ASSERT_EQ(noRoles.size(), 6u);
    EXPECT_TRUE(noRoles[0].Rules.empty());
}

TEST(CRDInfo, FieldsAndPluralName) {
    // Entries that are not objects, or whose name is not text, are skipped, and the remaining
    // versions keep their order.
    auto c = kube::crdInfoFrom(obj(R"({"metadata":{"name":"widgets.example.com"},
        "spec":{"group":"example.com","scope":"Namespaced",
                "versions":[{"name":"v1beta1"},"junk",{"name":3},{"name":"v1"}]}})"));
    EXPECT_EQ(c, (kube::CRDInfo{
                     "widgets.example.com", "example.com", {"v1beta1", "v1"}, "Namespaced", 0}));
    // The plural is the part before the first dot; a name without a dot is returned whole.
    EXPECT_EQ(kube::crdPluralName("widgets.example.com"), "widgets");
    EXPECT_EQ(kube::crdPluralName("plain"), "plain");
    // A numeric group and an object in place of the version list leave the record at its defaults.
    EXPECT_EQ(kube::crdInfoFrom(obj(R"({"spec":{"group":5,"versions":{}}})")), kube::CRDInfo{});
}

}  // namespace
