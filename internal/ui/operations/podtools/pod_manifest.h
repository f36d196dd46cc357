// The manifests that Pod Tools generates: the Quick Apply pod and the advanced creator's Pod or
// Deployment, built by text substitution into fixed templates.
#pragma once

#include <string>

#include "base/error.h"

namespace ui::operations::podtools {

// PodCreatorForm is the advanced creator's form as typed (texts untrimmed).
struct PodCreatorForm {
    std::string ns = "default";
    std::string podName;
    std::string container = "app";
    std::string image;
    std::string replicas = "1";
    std::string restartPolicy = "Always";
    std::string env;     // "KEY=value" lines
    std::string ports;   // "80/tcp" lines
    std::string labels;  // "key=value" lines
    std::string cpuRequest = "100m";
    std::string cpuLimit = "500m";
    std::string memoryRequest = "128Mi";
    std::string memoryLimit = "512Mi";
};

// generatePodManifest returns a Pod manifest for replicas below 2, else a Deployment with that
// many replicas. Environment and label values are written double-quoted so the server reads them
// as strings; a user's "app" label replaces the default one (the pod name). Fails with "pod
// name, container name, and image are required", or "replicas \"abc\": must be a whole number".
base::Result<std::string> generatePodManifest(const PodCreatorForm& form);

// quickApplyManifest is the minimal hardened pod of Quick Apply; values go in verbatim.
std::string quickApplyManifest(const std::string& ns, const std::string& pod,
                               const std::string& container, const std::string& image);

}  // namespace ui::operations::podtools
