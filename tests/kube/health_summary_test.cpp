// Health summary counts, problem caps and warning lines from fixed lists.
#include "kube/health_summary.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures/scoped_zone.h"

namespace {

namespace json = boost::json;

using fixtures::ScopedZone;

// A null readyStatus leaves out the status altogether. Otherwise a MemoryPressure condition with
// status "True" comes before Ready, so code that took the first condition, or any true one, would
// count a bad node as ready.
json::object node(const std::string& name, const char* readyStatus) {
    json::object n{{"metadata", {{"name", name}}}};
    if (readyStatus) {
        json::array conds;
        conds.push_back(json::object{{"type", "MemoryPressure"}, {"status", "True"}});
        conds.push_back(json::object{{"type", "Ready"}, {"status", readyStatus}});
        n["status"] = json::object{{"conditions", std::move(conds)}};
    }
    return n;
}

json::object named(const std::string& ns, const std::string& name, const std::string& phase) {
    return {{"metadata", {{"name", name}, {"namespace", ns}}}, {"status", {{"phase", phase}}}};
}

TEST(HealthSummary, CountsAndCappedProblemLists) {
    json::array nodes, pods, pvcs;
    nodes.push_back(node("ok-1", "True"));
    // The seven bad nodes cover three ways of not being ready: bad-1 has no status, bad-2 reports
    // "Unknown" and bad-3 to bad-7 report "False".
    for (int i = 1; i <= 7; ++i)
        nodes.push_back(node(fmt::format("bad-{}", i), i == 1   ? nullptr
                                                       : i == 2 ? "Unknown"
                                                                : "False"));
    // Failed and pending pods are mixed on purpose: the expected list follows the input order and
    // does not group pods by phase.
    pods.push_back(named("a", "failed-1", "Failed"));
    pods.push_back(named("a", "pending-1", "Pending"));
    for (int i = 2; i <= 8; ++i) pods.push_back(named("a", fmt::format("failed-{}", i), "Failed"));
    pods.push_back(named("b", "pending-2", "Pending"));
    pods.push_back(named("b", "pending-3", "Pending"));
    pods.push_back(named("b", "run", "Running"));
    pods.push_back(named("b", "done", "Succeeded"));
    // A phase of "Unknown" has no counter of its own. It appears only in the total, which is why 3
    // + 8 + 1 + 1 gives 13 while PodsTotal is 14.
    pods.push_back(named("b", "lost", "Unknown"));
    for (int i = 1; i <= 6; ++i) pvcs.push_back(named("c", fmt::format("claim-{}", i), "Pending"));
    pvcs.push_back(named("c", "bound", "Bound"));
    pvcs.push_back(named("c", "lost", "Lost"));

    auto s = kube::buildHealthSummary(&nodes, &pods, &pvcs, nullptr);
    EXPECT_EQ(s.NodesTotal, 8);
    EXPECT_EQ(s.NodesReady, 1);
    EXPECT_EQ(s.NodesNotReady, 7);
    EXPECT_EQ(s.PodsTotal, 14);
    EXPECT_EQ(s.PodsPending, 3);
    EXPECT_EQ(s.PodsFailed, 8);
    EXPECT_EQ(s.PodsRunning, 1);
    EXPECT_EQ(s.PodsSucceeded, 1);
    EXPECT_EQ(s.PVCTotal, 8);
    EXPECT_EQ(s.PVCBound, 1);
    EXPECT_EQ(s.PVCPending, 6);
    // The caps are separate: five of the seven bad nodes and five of the eight failed pods are
    // listed. The pending pods do not use up the failed pods' share, so b/pending-2 and
    // b/pending-3 still follow a/failed-5. The counters above are not capped.
    EXPECT_EQ(s.ProblemPods,
              (std::vector<std::string>{"node/bad-1", "node/bad-2", "node/bad-3", "node/bad-4",
                                        "node/bad-5", "a/failed-1", "a/pending-1", "a/failed-2",
                                        "a/failed-3", "a/failed-4", "a/failed-5", "b/pending-2",
                                        "b/pending-3"}));
    // Six claims are pending and five are listed. The lost claim adds to PVCTotal only.
    EXPECT_EQ(s.ProblemPVCs.size(), 5u);
    EXPECT_EQ(s.ProblemPVCs.front(), "c/claim-1");
    EXPECT_TRUE(s.RecentWarnings.empty());
}

TEST(HealthSummary, FailedListsLeaveTheirSectionEmpty) {
    // A null pointer stands for a list that could not be fetched; its counters keep their defaults
    // while the nodes are still counted.
    json::array nodes{node("n", "True")};
    auto s = kube::buildHealthSummary(&nodes, nullptr, nullptr, nullptr);
    kube::ClusterHealthSummary want;
    want.NodesTotal = 1;
    want.NodesReady = 1;
    EXPECT_EQ(s, want);
}

TEST(HealthSummary, LastTenWarningsNewestOfTheListFirst) {
    // Warning times are printed in the local zone, so without a fixed zone the expected text would
    // depend on the machine.
    ScopedZone zone("UTC0");
    json::array events;
    for (int i = 1; i <= 12; ++i) {
        events.push_back(
            json::object{{"lastTimestamp", fmt::format("2024-05-01T10:{:02d}:00Z", i)},
                         {"involvedObject", {{"kind", "Pod"}, {"name", fmt::format("p{}", i)}}},
                         {"message", fmt::format("m{}", i)}});
    }
    auto s = kube::buildHealthSummary(nullptr, nullptr, nullptr, &events);
    // Of twelve events the last ten are kept and reversed: p12 comes first, p3 last, and p1 and p2
    // are dropped.
    ASSERT_EQ(s.RecentWarnings.size(), 10u);
    EXPECT_EQ(s.RecentWarnings.front(), "2024-05-01T10:12:00Z Pod/p12: m12");
    EXPECT_EQ(s.RecentWarnings.back(), "2024-05-01T10:03:00Z Pod/p3: m3");
}

TEST(HealthSummary, WarningTimesInTheLocalZone) {
    json::object ev{{"lastTimestamp", "2024-05-01T10:00:00Z"},
                    {"involvedObject", {{"kind", "Node"}, {"name", "n1"}}},
                    {"message", "disk full"}};
    {
        // A zero offset is printed as "Z", not as "+00:00".
        ScopedZone zone("UTC0");
        EXPECT_EQ(kube::warningEventLine(ev), "2024-05-01T10:00:00Z Node/n1: disk full");
    }
    {
        // POSIX zone strings count westward, so the minus sign means 2:30 ahead of UTC: 10:00Z
        // becomes 12:30+02:30. The half hour checks that offset minutes are printed too.
        ScopedZone zone("XST-02:30");
        EXPECT_EQ(kube::warningEventLine(ev), "2024-05-01T12:30:00+02:30 Node/n1: disk full");
    }
    {
        // Without a sign the zone lies five hours behind UTC, so 10:00Z becomes 05:00-05:00.
        ScopedZone zone("YST5");
        EXPECT_EQ(kube::warningEventLine(ev), "2024-05-01T05:00:00-05:00 Node/n1: disk full");
        // A null timestamp gives the zero time, printed in UTC even though the zone here is five
        // hours behind. The rest of the line is kept.
        ev["lastTimestamp"] = nullptr;
        EXPECT_EQ(kube::warningEventLine(ev), "0001-01-01T00:00:00Z Node/n1: disk full");
    }
}

}  // namespace
