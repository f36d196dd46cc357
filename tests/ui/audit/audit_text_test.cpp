// The Audit view's texts and its "Go to View" table.
#include "ui/audit/audit_text.h"

#include <gtest/gtest.h>

namespace {

TEST(AuditTextTest, EntryLinesLeaveOutTheMessage) {
    core::AuditEntry a{"2024-05-01T10:00:00Z", "ui.kube.delete", "prod",
                       "pods:default/web",     "error",          "boom"};
    core::AuditEntry b{
        "2024-05-01T10:00:01Z", "ui.plugin.run", "", "core.pod-debug/debug", "ok", ""};
    EXPECT_EQ(ui::audit::formatAuditEntries({}), "");
    EXPECT_EQ(ui::audit::formatAuditEntries({a, b}),
              "2024-05-01T10:00:00Z | error | ui.kube.delete | prod | pods:default/web\n"
              "2024-05-01T10:00:01Z | ok | ui.plugin.run |  | core.pod-debug/debug");
}

TEST(AuditTextTest, SummaryOfAnEmptyLog) {
    core::AuditSummary s;
    s.WindowSize = 500;
    EXPECT_EQ(ui::audit::formatAuditSummary(s),
              "total=0 window=500\nby_outcome=map[]\ntop_actions=\ntop_clusters=");
}

TEST(AuditTextTest, TopCountsKeepTheTenHighestWithoutTheEmptyKey) {
    std::map<std::string, std::int64_t> counts{{"", 99}};
    for (int i = 0; i < 12; ++i) counts["a" + std::to_string(i)] = i + 1;
    EXPECT_EQ(ui::audit::topCounts(counts),
              "a11=12, a10=11, a9=10, a8=9, a7=8, a6=7, a5=6, a4=5, a3=4, a2=3");
    core::AuditSummary s;
    s.Total = 17;
    s.WindowSize = 500;
    s.ByOutcome = {{"ok", 15}, {"error", 2}};
    s.ByAction = {{"ui.a", 2}};
    s.ByCluster = {{"", 17}};
    EXPECT_EQ(
        ui::audit::formatAuditSummary(s),
        "total=17 window=500\nby_outcome=map[error:2 ok:15]\ntop_actions=ui.a=2\ntop_clusters=");
}

TEST(AuditTextTest, TrendListsBucketsInTimeOrder) {
    core::AuditTrend t{"hour", 4, {{"2024-05-01 14:00", 3}, {"2024-05-01 09:00", 1}}, 500};
    EXPECT_EQ(ui::audit::formatAuditTrend(t),
              "bucket=hour total=4 window=500\n2024-05-01 09:00 => 1\n2024-05-01 14:00 => 3");
    EXPECT_EQ(ui::audit::formatAuditTrend(core::AuditTrend{"day", 0, {}, 500}),
              "bucket=day total=0 window=500");
}

TEST(AuditTextTest, GoToViewTable) {
    using J = ui::audit::AuditJump;
    const struct {
        const char* filter;
        J want;
    } cases[] = {
        {"ui.clusters.save", J::Clusters},
        {"ui.workloads.delete", J::Workloads},
        {"ui.kube.list", J::Workloads},
        {" UI.KUBE.INVENTORY ", J::Workloads},
        {"ui.security.delete", J::Security},
        {"ui.kube.role", J::Security},
        {"ui.cluster.node-yaml", J::Cluster},
        {"ui.cluster.ns-yaml", J::None},
        {"ui.talos.nodes", J::TalosNodes},
        {"ui.kube.pod-exec", J::PodTools},
        {"ui.kube.apply", J::ManifestEditor},
        {"ui.manifest.dry-run", J::ManifestEditor},
        {"ui.plugin.run", J::Plugins},
        {"ui.helm.install", J::None},
        {"", J::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(ui::audit::auditJumpFor(c.filter), c.want);
    }
}

TEST(AuditTextTest, RetainCountTable) {
    const struct {
        const char* text;
        bool ok;
        std::int64_t want;
    } cases[] = {
        {"0", true, 0},
        {"500", true, 500},
        {" 12abc", true, 12},
        {"+5", true, 5},
        {"-1", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"99999999999999999999", false, 0},
        {"5000000000", true, 5000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto n = ui::audit::parseRetainCount(c.text);
        ASSERT_EQ(n.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*n, c.want);
        }
    }
}

}  // namespace
