// Records of cluster add-ons read from their objects and output: Argo CD, Longhorn, Hubble.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "kube/records.h"

namespace kube {

// argoAppFromObject fills an ArgoApp from an argoproj.io Application; a field whose value is
// missing or of another type stays empty (Resources 0 unless status.resources is a list).
ArgoApp argoAppFromObject(const base::json::object& app);

// longhornVolumeFromObject fills a LonghornVolume from a longhorn.io Volume. AttachedNode is
// status.currentNodeID when set, else kubernetesStatus.lastPVCRefAt, lastPodRefAt, ownerID.
LonghornVolume longhornVolumeFromObject(const base::json::object& vol);

// hubbleArguments returns the `hubble` arguments: observe -o jsonpb [--namespace ns]
// --last n (100 when n is not above 0).
std::vector<std::string> hubbleArguments(const std::string& ns, std::int64_t last);

// parseHubbleFlows reads `hubble observe -o jsonpb` output, one flow per line, in order. A line
// is either the flat flow shape or the tool's {"flow": {...}} response; lines that are not such
// an object, or hold a read field of the wrong type, are skipped.
std::vector<HubbleFlow> parseHubbleFlows(std::string_view output);

}  // namespace kube
