// The texts of the Clusters view that need no widget.
#include "ui/clusters/cluster_card.h"

namespace ui::clusters {

// Turns profiles and health summaries into plain strings, without state, so a card can take its
// line, colour and warnings from one answer.
std::string profileRowText(const core::ClusterProfile& p) {
    return p.ID + " | " + p.Name + " | " + p.Type;
}

std::string healthLine(const kube::ClusterHealthSummary& s) {
    return "Nodes: " + std::to_string(s.NodesReady) + "/" + std::to_string(s.NodesTotal) +
           " ready | Pods: " + std::to_string(s.PodsRunning) +
           " running | Failed: " + std::to_string(s.PodsFailed) +
           " | Pending: " + std::to_string(s.PodsPending);
}

std::string healthColour(const kube::ClusterHealthSummary& s) {
    // The graver case is tested first: one failed pod beside five pending ones gives "#c00000",
    // not "#ff8c00".
    if (s.NodesNotReady > 0 || s.PodsFailed > 0) return "#c00000";
    if (s.PodsPending > 0 || s.PVCPending > 0) return "#ff8c00";
    return "#28a745";
}

std::vector<std::string> healthWarnings(const kube::ClusterHealthSummary& s) {
    std::vector<std::string> out;
    const std::pair<const char*, std::int64_t> counts[] = {
        {"⚠ Not Ready Nodes: ", s.NodesNotReady},
        {"⚠ Failed Pods: ", s.PodsFailed},
        {"⚠ Pending Pods: ", s.PodsPending},
        {"⚠ Pending PVCs: ", s.PVCPending},
    };
    // Zero counts are skipped, so a summary with only two pending pods gives one line, and one
    // without problems an empty vector.
    for (const auto& [text, n] : counts)
        if (n > 0) out.push_back(text + std::to_string(n));
    return out;
}

}  // namespace ui::clusters
