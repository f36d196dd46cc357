// The manifests of the quick-resource forms as data: the eleven templates, the pod hardening
// block that every generated pod carries, and the one substitution helper that fills them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::operations::k8s {

// fillTemplate returns tmpl with each "%s" replaced by the next value verbatim and each "%q" by
// the next value written with base::quote; a missing value counts as empty. Other text, a lone
// "%" included, is copied unchanged.
std::string fillTemplate(std::string_view tmpl, const std::vector<std::string>& values);

// podHardeningPod returns the pod's hardening lines (securityContext with runAsNonRoot and the
// RuntimeDefault seccomp profile), the first at indent blanks, each ended by a line feed.
std::string podHardeningPod(int indent);

// podHardeningContainer returns a container's hardening lines (securityContext without privilege
// escalation, every capability dropped); indent is that of the container's own keys ("image:").
std::string podHardeningContainer(int indent);

// QuickKind numbers the quick-resource forms in the order of the kind selector.
enum QuickKind : int {
    kQuickConfigMap = 0,
    kQuickDeployment,
    kQuickService,
    kQuickSecret,
    kQuickIngress,
    kQuickRoleBinding,
    kQuickNetworkPolicy,
    kQuickStatefulSet,
    kQuickDaemonSet,
    kQuickJob,
    kQuickCronJob,
    kQuickKindCount,
};

// QuickFormSpec is what the form of one kind shows and says.
struct QuickFormSpec {
    std::string kind;                  // selector text, also used in the messages ("ConfigMap")
    std::string loadType;              // resource type that Load puts before ":" + namespace
    std::vector<std::string> labels;   // field labels in row order
    std::vector<std::string> presets;  // one per field, "" when empty
    size_t required = 0;               // Apply needs the first `required` fields
    std::string guard;                 // status when a required field is empty
    std::string failurePrefix;         // prefix of a failed apply
    std::string success;               // status of a successful apply
};

// quickForms lists the eleven forms, indexed by QuickKind.
const std::vector<QuickFormSpec>& quickForms();

// quickManifest fills the template of kind with the form's trimmed field values in row order.
std::string quickManifest(QuickKind kind, const std::vector<std::string>& fields);

// configMapDataValue returns data[key] of the first YAML document in text exactly as stored (a
// number or boolean in its printed form); nullopt when the text does not read or holds no such
// scalar entry.
std::optional<std::string> configMapDataValue(std::string_view text, const std::string& key);

}  // namespace ui::operations::k8s
