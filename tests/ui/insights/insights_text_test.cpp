// Tests of the Insights view's severity order, marks, filters, rows and details.
#include "ui/insights/insights_text.h"

#include <gtest/gtest.h>

namespace {

// Only severity and name vary. The message is derived from the name, so an expected row such as
// "ns/a: msg a" can be written down from the arguments alone.
kube::ResourceInsight finding(std::string severity, std::string name) {
    return {severity, "Pod", name, "ns", "msg " + name};
}

// As with finding, the message and the suggested fix are derived from the pod name; the namespace
// is fixed.
kube::SchedulingIssue issue(std::string type, std::string pod) {
    return {pod, "ns", type, "msg " + pod, "fix " + pod};
}

// Rank, mark and label each treat the severity differently. Rank and mark need the exact
// lower-case word: any other text here ranks 0, level with critical, but gets the ℹ️ mark. The
// label is the severity in upper case, so "critical" and "Critical" both print [CRITICAL] under
// different marks.
TEST(InsightsText, FindingRanksAndMarks) {
    const struct {
        const char* severity;
        int rank;
        const char* mark;
        const char* row;
    } cases[] = {
        {"critical", 0, "🔴", "🔴 [CRITICAL] ns/a: msg a"},
        {"warning", 1, "⚠️", "⚠️ [WARNING] ns/a: msg a"},
        {"info", 2, "ℹ️", "ℹ️ [INFO] ns/a: msg a"},
        {"notice", 0, "ℹ️", "ℹ️ [NOTICE] ns/a: msg a"},      // unknown: sorts with critical
        {"Critical", 0, "ℹ️", "ℹ️ [CRITICAL] ns/a: msg a"},  // case counts
        {"", 0, "ℹ️", "ℹ️ [] ns/a: msg a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.severity);
        EXPECT_EQ(ui::insights::insightRank(c.severity), c.rank);
        EXPECT_EQ(ui::insights::insightMark(c.severity), c.mark);
        EXPECT_EQ(ui::insights::insightRow(finding(c.severity, "a")), c.row);
    }
}

// Names break ties within a rank. "notice" shares rank 0 with critical, so notice:b comes before
// critical:c. Names compare by byte, which puts "B" before "a" among the warnings.
TEST(InsightsText, FindingsSortByRankThenName) {
    std::vector<kube::ResourceInsight> got = {finding("info", "a"),     finding("warning", "a"),
                                              finding("critical", "z"), finding("notice", "b"),
                                              finding("warning", "B"),  finding("critical", "c")};
    ui::insights::sortInsights(got);
    std::vector<std::string> order;
    for (const auto& f : got) order.push_back(f.Severity + ":" + f.Name);
    EXPECT_EQ(order, (std::vector<std::string>{"notice:b", "critical:c", "critical:z", "warning:B",
                                               "warning:a", "info:a"}));
}

// "All" lets every finding through; another choice shows only its own lower-case severity. A
// "notice" finding therefore stays hidden under Info although it carries the info mark, and so
// does a "Critical" one under Critical.
TEST(InsightsText, FindingFilter) {
    const struct {
        const char* filter;
        const char* severity;
        bool shown;
    } cases[] = {
        {"All", "critical", true},      {"All", "notice", true},
        {"Critical", "critical", true}, {"Critical", "warning", false},
        {"Warning", "warning", true},   {"Info", "info", true},
        {"Info", "notice", false},      {"Critical", "Critical", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + "/" + c.severity);
        EXPECT_EQ(ui::insights::insightShown(finding(c.severity, "a"), c.filter), c.shown);
    }
}

// A scheduling issue has no severity of its own; it is derived from the type. "resources" gives
// critical and the other types tried here give warning, and the mark, the label and the filter all
// follow from that.
TEST(InsightsText, SchedulingSeverityMarksRowsAndFilter) {
    const struct {
        const char* type;
        const char* severity;
        const char* row;
        bool underCritical, underWarning;
    } cases[] = {
        {"resources", "critical", "🔴 [CRITICAL] ns/p — resources: msg p", true, false},
        {"scheduling", "warning", "⚠️ [WARNING] ns/p — scheduling: msg p", false, true},
        {"taint", "warning", "⚠️ [WARNING] ns/p — taint: msg p", false, true},
        {"other", "warning", "⚠️ [WARNING] ns/p — other: msg p", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        kube::SchedulingIssue i = issue(c.type, "p");
        EXPECT_EQ(ui::insights::schedulingSeverity(c.type), c.severity);
        EXPECT_EQ(ui::insights::schedulingRow(i), c.row);
        EXPECT_TRUE(ui::insights::schedulingShown(i, "All"));
        EXPECT_EQ(ui::insights::schedulingShown(i, "Critical"), c.underCritical);
        EXPECT_EQ(ui::insights::schedulingShown(i, "Warning"), c.underWarning);
    }
}

// Both resources issues rank as critical and come first, as c and z. The taint and scheduling
// issues are both warnings, so only the pod name orders them: a before b.
TEST(InsightsText, SchedulingSortsByDerivedRankThenPod) {
    std::vector<kube::SchedulingIssue> got = {issue("taint", "a"), issue("resources", "z"),
                                              issue("scheduling", "b"), issue("resources", "c")};
    ui::insights::sortSchedulingIssues(got);
    std::vector<std::string> pods;
    for (const auto& i : got) pods.push_back(i.PodName);
    EXPECT_EQ(pods, (std::vector<std::string>{"c", "z", "a", "b"}));
}

// The initializers follow the field order of the structs, which differs from the order of the
// printed lines: a finding starts with its severity, but the text starts with the kind. The last
// line has no line feed after it.
TEST(InsightsText, Details) {
    EXPECT_EQ(ui::insights::insightDetails({"warning", "PVC", "data", "db", "claim pending"}),
              "Kind: PVC\nName: data\nNamespace: db\nSeverity: warning\nMessage: claim pending");
    EXPECT_EQ(ui::insights::schedulingDetails(
                  {"web", "shop", "taint", "untolerated", "add a toleration"}),
              "Pod: web\nNamespace: shop\nType: taint\nMessage: untolerated\nSuggested Fix: add "
              "a toleration");
}

}  // namespace
