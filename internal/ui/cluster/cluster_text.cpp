// The Cluster view's texts: health problems, count colours, cost labels, details boxes and
// Longhorn volume rows.
#include "ui/cluster/cluster_text.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "base/textfmt.h"

namespace ui::cluster {
namespace {

// Turns cluster records into the strings shown in the Cluster view, without touching widgets or
// shared state. The longer texts are collected as a vector of lines and joined at the end, so they
// have no trailing newline, and sections without content are left out along with their headings.
// The node and namespace boxes share one helper for their events.
constexpr std::string_view kUnknownTime = "0001-01-01T00:00:00Z";

// Adds a blank line, a heading and the first five events in the order given; with seven events the
// last two are dropped. Without events it adds nothing, not even the blank line.
void addEvents(std::vector<std::string>& lines, const std::vector<std::string>& events) {
    if (events.empty()) return;
    lines.emplace_back();
    lines.emplace_back("Recent Events:");
    for (size_t i = 0; i < events.size() && i < 5; ++i) lines.push_back("  " + events[i]);
}

}  // namespace

std::string healthProblemsText(const kube::ClusterHealthSummary& s) {
    std::vector<std::string> lines;
    if (!s.ProblemPods.empty()) {
        lines.emplace_back("Problem Pods/Nodes:");
        for (const auto& p : s.ProblemPods) lines.push_back("  " + p);
    }
    if (!s.ProblemPVCs.empty()) {
        lines.emplace_back("Problem PVCs:");
        for (const auto& p : s.ProblemPVCs) lines.push_back("  " + p);
    }
    if (!s.RecentWarnings.empty()) {
        // The blank line separates warnings from the problems above, so it is left out when the
        // warnings come first.
        if (!lines.empty()) lines.emplace_back();
        lines.emplace_back("Recent Warnings:");
        // A warning without a time reads "0001-01-01T00:00:00Z": it goes after the dated ones.
        std::vector<std::string> warnings = s.RecentWarnings;
        // The stable form keeps the given order within both groups: undated A, dated B, undated C,
        // dated D becomes B, D, A, C. It reorders a copy, as the summary is const.
        std::stable_partition(warnings.begin(), warnings.end(),
                              [](const std::string& w) { return !w.starts_with(kUnknownTime); });
        for (const auto& w : warnings) lines.push_back("  " + w);
    }
    // Each heading is added only with its entries, so no lines means that all three lists were
    // empty.
    if (lines.empty()) return "All healthy \u2014 no problems detected.";
    return base::join(lines, "\n");
}

std::string groupTitle(const char* title, const std::string& clusterID) {
    if (clusterID.empty()) return title;
    return std::string(title) + " \u2014 " + clusterID;
}

// Zero gives an empty style, so a caller can apply the result every time and a former colour goes
// away.
std::string alertStyle(std::int64_t count) {
    return count > 0 ? "color: #c00000; font-weight: bold;" : "";
}

std::string warnStyle(std::int64_t count) {
    return count > 0 ? "color: #ff8c00; font-weight: bold;" : "";
}

// The values are filled in the field order of CostTexts, so both must change together. Amounts are
// rounded for display: 3.96 cores reads "4.0 cores" and 12.5 dollars reads "~$12.50".
CostTexts costTexts(const kube::CostEstimate& c) {
    return {fmt::format("Nodes: {}", c.Nodes), fmt::format("CPU: {:.1f} cores", c.CPU_cores),
            fmt::format("Memory: {:.1f} GiB", c.Memory_GiB),
            fmt::format("Storage: {:.1f} GiB", c.Storage_GiB),
            fmt::format("Monthly ~${:.2f}", c.MonthlyUSD)};
}

// Without details the box still shows the name and any events, so a missing record does not blank
// it.
std::string nodeDetailsText(const std::string& name, const std::optional<kube::NodeDetails>& d,
                            const std::vector<std::string>& events) {
    std::vector<std::string> lines{"Node: " + name};
    if (d) {
        if (!d->conditions.empty())
            lines.push_back("Conditions: " + base::join(d->conditions, ", "));
        if (!d->taints.empty()) lines.push_back("Taints: " + base::join(d->taints, ", "));
        if (!d->labels.empty()) lines.push_back("Labels: " + base::join(d->labels, ", "));
    }
    addEvents(lines, events);
    return base::join(lines, "\n");
}

// Every detail is shown, even one with an empty value, unlike the node box, which skips empty
// lists.
std::string namespaceDetailsText(const std::string& name, const kube::StringMap& details,
                                 const std::vector<std::string>& events) {
    std::vector<std::string> lines{"Namespace: " + name};
    for (const auto& [key, value] : details) lines.push_back(key + ": " + value);
    addEvents(lines, events);
    return base::join(lines, "\n");
}

// Every line ends in a newline, the last one included. An empty map still gives the heading, with
// 0 nodes.
std::string nodeMetricsText(const kube::StringMap& metrics) {
    std::string out = fmt::format("Node Metrics ({} nodes):\n", metrics.size());
    for (const auto& [node, text] : metrics) out += fmt::format("  {} {}\n", node, text);
    return out;
}

// Name and state are padded to 30 and 10 so that the columns line up from row to row; "attached",
// with 8 characters, gets two more.
std::string longhornRow(const kube::LonghornVolume& v) {
    return fmt::format("{} | state: {} | robustness: {} | node: {}", base::padRight(v.Name, 30),
                       base::padRight(v.State, 10), v.Robustness, v.AttachedNode);
}

// All seven labels are always present; an empty value, such as the node of a detached volume,
// leaves its label with nothing after it.
std::string longhornDetails(const kube::LonghornVolume& v) {
    return fmt::format(
        "Name: {}\nNamespace: {}\nSize: {}\nState: {}\nRobustness: {}\nAttached Node: {}\n"
        "Frontend: {}",
        v.Name, v.Namespace, v.Size, v.State, v.Robustness, v.AttachedNode, v.Frontend);
}

}  // namespace ui::cluster
