// The rollout-restart edit: stamp a deployment's pod template so the cluster rolls its pods.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ui::workloads {

// restartAnnotationKey is the pod-template annotation whose change makes the cluster roll.
inline constexpr const char* restartAnnotationKey = "kubectl.kubernetes.io/restartedAt";

// injectRestartAnnotation parses the YAML, sets
// spec.template.metadata.annotations["kubectl.kubernetes.io/restartedAt"] to the stamp (whole
// seconds since 1970, as a string) in every document that has a pod template, keeping the
// template's other annotations, and writes the documents back ("---" between them). Fails with
// the reader's error for bad YAML and with "no pod template found" when no document has one.
base::Result<std::string> injectRestartAnnotation(std::string_view yaml, std::int64_t stamp);

// injectRestartAnnotation with the current time as the stamp.
base::Result<std::string> injectRestartAnnotation(std::string_view yaml);

}  // namespace ui::workloads
