// Usage texts of the resource-metrics API: "[CPU %dm | Mem %dMi]" per pod or node.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "kube/service.h"

namespace kube {

// usageText returns "[CPU %dm | Mem %dMi]" for millicores and bytes (MiB rounded down).
std::string usageText(std::int64_t millicores, std::int64_t bytes);

// podUsageTexts decodes a PodMetricsList body and maps each pod name to its usage summed over
// its containers. Fails with the decode error when the body is not JSON of that shape; a
// quantity that does not parse counts as 0.
base::Result<StringMap> podUsageTexts(std::string_view body);
// podUsageTextsOf reads an already parsed body (which may hold only podMetricsFields).
base::Result<StringMap> podUsageTextsOf(const base::json::value& doc);

// nodeUsageTexts is the same for a NodeMetricsList body (one usage per node).
base::Result<StringMap> nodeUsageTexts(std::string_view body);

}  // namespace kube
