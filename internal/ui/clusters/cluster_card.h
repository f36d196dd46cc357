// The texts of the Clusters view that need no widget: rows of the profile list and the
// health line, colour and warnings of a dashboard card.
#pragma once

#include <string>
#include <vector>

#include "core/profiles.h"
#include "kube/records.h"

namespace ui::clusters {

// profileRowText is "%s | %s | %s" of the profile's ID, Name and Type.
std::string profileRowText(const core::ClusterProfile& p);

// healthLine is "Nodes: %d/%d ready | Pods: %d running | Failed: %d | Pending: %d".
std::string healthLine(const kube::ClusterHealthSummary& s);

// healthColour is "#c00000" for not-ready nodes or failed pods, "#ff8c00" for pending pods or
// claims, "#28a745" otherwise.
std::string healthColour(const kube::ClusterHealthSummary& s);

// healthWarnings are the warning lines of the counts above 0, in card order.
std::vector<std::string> healthWarnings(const kube::ClusterHealthSummary& s);

}  // namespace ui::clusters
