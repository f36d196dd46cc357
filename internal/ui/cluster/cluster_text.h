// The Cluster view's texts: health problems, count colours, cost labels, details boxes and
// Longhorn volume rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kube/records.h"
#include "kube/service.h"

namespace ui::cluster {

// healthProblemsText lists problem pods/nodes, problem PVCs and recent warnings, or says that
// all is healthy.
std::string healthProblemsText(const kube::ClusterHealthSummary& s);

// groupTitle is a group's title naming the cluster its contents came from: "Nodes — tour", or
// the bare title before anything was loaded or without an active cluster.
std::string groupTitle(const char* title, const std::string& clusterID);

// alertStyle is the red style for a count above 0, else none; warnStyle the orange one.
std::string alertStyle(std::int64_t count);
std::string warnStyle(std::int64_t count);

// CostTexts are the five cost labels.
struct CostTexts {
    std::string nodes, cpu, memory, storage, monthly;
};
CostTexts costTexts(const kube::CostEstimate& c);

// nodeDetailsText is the node box: name, the non-empty detail lists and up to five events.
std::string nodeDetailsText(const std::string& name, const std::optional<kube::NodeDetails>& d,
                            const std::vector<std::string>& events);

// namespaceDetailsText is the namespace box: name, details by key and up to five events.
std::string namespaceDetailsText(const std::string& name, const kube::StringMap& details,
                                 const std::vector<std::string>& events);

// nodeMetricsText is the "Node Metrics" report.
std::string nodeMetricsText(const kube::StringMap& metrics);

// longhornRow and longhornDetails are a volume's list row and details box.
std::string longhornRow(const kube::LonghornVolume& v);
std::string longhornDetails(const kube::LonghornVolume& v);

}  // namespace ui::cluster
