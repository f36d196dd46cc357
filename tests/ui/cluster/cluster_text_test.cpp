// The Cluster view's texts.
#include "ui/cluster/cluster_text.h"

#include <gtest/gtest.h>

namespace {

// Checks the functions that turn cluster data into the Cluster view's texts and label styles,
// without an App, a widget or a server. Each test passes hand-built values and mostly compares the
// whole result, so section order, separators and line ends are fixed as well. A change to any of
// these texts has to be made here too.
TEST(ClusterTextTest, HealthProblems) {
    // Fields left out of an initializer keep their defaults, and an empty section gets no heading.
    // The empty line belongs before the warnings only if a problem section precedes them.
    const struct {
        const char* name;
        kube::ClusterHealthSummary s;
        const char* want;
    } cases[] = {
        {"nothing to report", {}, "All healthy \u2014 no problems detected."},
        {"only warnings: no empty line first",
         {.RecentWarnings = {"w1"}},
         "Recent Warnings:\n  w1"},
        {"PVCs directly under pods, warnings after an empty line",
         {.RecentWarnings = {"w1", "w2"}, .ProblemPods = {"p1"}, .ProblemPVCs = {"c1"}},
         "Problem Pods/Nodes:\n  p1\nProblem PVCs:\n  c1\n\nRecent Warnings:\n  w1\n  w2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::cluster::healthProblemsText(c.s), c.want);
    }
    // Only a count above zero gets a colour; zero and negative counts give an empty style, which
    // clears an earlier one when set on a label.
    EXPECT_EQ(ui::cluster::alertStyle(2), "color: #c00000; font-weight: bold;");
    EXPECT_EQ(ui::cluster::alertStyle(0), "");
    EXPECT_EQ(ui::cluster::warnStyle(1), "color: #ff8c00; font-weight: bold;");
    EXPECT_EQ(ui::cluster::warnStyle(-1), "");
}

TEST(ClusterTextTest, CostAndMetrics) {
    // 15.25 is exact in binary, so one decimal is a true tie and goes to the even digit: 15.2, not
    // 15.3.
    const auto t = ui::cluster::costTexts({3, 4, 15.25, 100, 95.2});
    EXPECT_EQ(t.nodes, "Nodes: 3");
    EXPECT_EQ(t.cpu, "CPU: 4.0 cores");
    EXPECT_EQ(t.memory, "Memory: 15.2 GiB");
    EXPECT_EQ(t.storage, "Storage: 100.0 GiB");
    EXPECT_EQ(t.monthly, "Monthly ~$95.20");
    // Without nodes the heading and its line end remain. With nodes the rows are sorted by name,
    // so a comes before b although b is given first.
    EXPECT_EQ(ui::cluster::nodeMetricsText({}), "Node Metrics (0 nodes):\n");
    EXPECT_EQ(
        ui::cluster::nodeMetricsText({{"b", "[CPU 2m | Mem 3Mi]"}, {"a", "[CPU 1m | Mem 1Mi]"}}),
        "Node Metrics (2 nodes):\n  a [CPU 1m | Mem 1Mi]\n  b [CPU 2m | Mem 3Mi]\n");
}

TEST(ClusterTextTest, DetailsBoxes) {
    // The second, empty member yields no line in the text. Of the six events only the first five
    // are shown.
    kube::NodeDetails d{{"Ready=True"}, {}, {"a=1", "b=2"}};
    const std::vector<std::string> events{"e1", "e2", "e3", "e4", "e5", "e6"};
    EXPECT_EQ(ui::cluster::nodeDetailsText("n1", d, events),
              "Node: n1\nConditions: Ready=True\nLabels: a=1, b=2\n\nRecent Events:\n"
              "  e1\n  e2\n  e3\n  e4\n  e5");
    // With neither details nor events only the heading is left, without a trailing newline. The
    // namespace text below sorts its keys, putting age before status.
    EXPECT_EQ(ui::cluster::nodeDetailsText("n1", std::nullopt, {}), "Node: n1");
    EXPECT_EQ(ui::cluster::namespaceDetailsText("prod", {{"status", "Active"}, {"age", "3d"}}, {}),
              "Namespace: prod\nage: 3d\nstatus: Active");
}

TEST(ClusterTextTest, LonghornRowsPadByCodePoints) {
    kube::LonghornVolume v{"pvc-1",   "longhorn-system", "10Gi",    "attached",
                           "healthy", "node-1",          "blockdev"};
    EXPECT_EQ(ui::cluster::longhornRow(v),
              "pvc-1                          | state: attached   | "
              "robustness: healthy | node: node-1");
    // A name longer than the 30-column field is not cut: 35 characters are followed directly by
    // the 3 of the separator.
    v.Name = std::string(35, 'x');
    EXPECT_EQ(ui::cluster::longhornRow(v).substr(0, 38), std::string(35, 'x') + " | ");
    v.Name = "\u00e9";  // one code point, two bytes
    // find counts bytes: 2 for the letter plus 29 spaces make 31. Padding by bytes would add only
    // 28 spaces and give 30.
    EXPECT_EQ(ui::cluster::longhornRow(v).find(" | state"), 2u + 29u);
    EXPECT_EQ(ui::cluster::longhornDetails(v),
              "Name: \u00e9\nNamespace: longhorn-system\nSize: 10Gi\nState: attached\n"
              "Robustness: healthy\nAttached Node: node-1\nFrontend: blockdev");
}

}  // namespace
