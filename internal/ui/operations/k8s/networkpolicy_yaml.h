// The network-policy editor's model: one rule of one direction, its list text, and the YAML of a
// whole policy.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace ui::operations::k8s {

// netpolRule is one ingress or egress rule as the editor's rule page holds it.
struct netpolRule {
    std::string ruleType;  // "ipBlock", "podSelector", "namespaceSelector" or "all"
    std::string cidr;
    std::string selKey;
    std::string selValue;
    std::string ports;  // "80/tcp,443", each entry a port with an optional "/" and protocol
};

// summary returns the rule's text in the rule list ("ipBlock 10.0.0.0/8 ports [443/tcp]").
std::string summary(const netpolRule& rule);

// NetpolSpec is everything the editor turns into YAML.
struct NetpolSpec {
    std::string ns, name, selKey, selValue;  // trimmed by the reader
    bool ingress = true, egress = true;
    std::vector<netpolRule> ingressRules, egressRules;
};

// netpolYAML returns the policy's YAML. Fails with "namespace, name, and pod selector are
// required", "at least one policy type must be selected", or, for a rule of a written direction
// whose peer lacks its value, "ingress rule %d: ipBlock needs a CIDR" or "egress rule %d:
// podSelector needs a selector key" (namespaceSelector alike), counting rules from 1.
base::Result<std::string> netpolYAML(const NetpolSpec& spec);

}  // namespace ui::operations::k8s
