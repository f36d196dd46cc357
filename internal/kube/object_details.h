// Short facts about objects for the detail panes: per-type facts and a pod's quality-of-service
// class.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/json.h"
#include "kube/service.h"

namespace kube {

// nestedIntString returns the decimal text of the integer at path, or "0" when it is absent or
// not a whole number.
std::string nestedIntString(const base::json::object& obj,
                            std::initializer_list<std::string_view> path);

// extractResourceDetails returns the facts of obj chosen by the resource type exactly as typed
// ("deployments", not "deploy"); an unknown type gives an empty map. Malformed fields leave
// their fact out and never fail.
StringMap extractResourceDetails(const std::string& resourceType, const base::json::object& obj);

// computeQoSClass returns "Guaranteed", "Burstable" or "BestEffort" from the requests and limits
// of the pod's regular containers.
std::string computeQoSClass(const base::json::object& pod);

// podDetailLine is "<node> | <n> restarts | <QoS class>": the node ("<unassigned>" when none),
// the restarts summed over the container statuses, status.qosClass or else computeQoSClass.
std::string podDetailLine(const base::json::object& pod);

// plainText returns a JSON value in its plain text form: a string as is, numbers and booleans as
// printed, "<nil>" for null, other values as compact JSON.
std::string plainText(const base::json::value& v);

}  // namespace kube
