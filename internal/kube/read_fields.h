// The members each reader of listed objects looks at: a list read as it arrives keeps only these.
#pragma once

#include <string>

#include "base/json.h"

namespace kube {

// statusFields is what a list with status reads of each object of resourceType: the name and
// the members extractStatus reads for that type.
const base::JsonFields& statusFields(const std::string& resourceType);

// podRowFields is what a pods list with details reads of each pod: the name, the phase and the
// members of its details line.
const base::JsonFields& podRowFields();

// HealthList names the lists of the health summary.
enum class HealthList { Nodes, Pods, Claims, WarningEvents };

// healthFields is what the health summary reads of each item of a list.
const base::JsonFields& healthFields(HealthList list);

// podMetricsFields is what the usage texts read of a whole PodMetricsList document.
const base::JsonFields& podMetricsFields();

}  // namespace kube
