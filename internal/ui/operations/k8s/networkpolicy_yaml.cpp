// The network-policy editor's rule texts and the YAML generator, built from line templates.
#include "ui/operations/k8s/networkpolicy_yaml.h"

#include <string_view>

#include "base/textfmt.h"
#include "ui/operations/k8s/quick_templates.h"

namespace ui::operations::k8s {

std::string summary(const netpolRule& r) {
    if (r.ruleType == "ipBlock") return fillTemplate("ipBlock %s ports [%s]", {r.cidr, r.ports});
    if (r.ruleType == "podSelector")
        return fillTemplate("podSelector %s=%s ports [%s]", {r.selKey, r.selValue, r.ports});
    if (r.ruleType == "namespaceSelector")
        return fillTemplate("nsSelector %s=%s ports [%s]", {r.selKey, r.selValue, r.ports});
    return fillTemplate("all ports [%s]", {r.ports});
}

namespace {

constexpr std::string_view kHead =
    "apiVersion: networking.k8s.io/v1\n"
    "kind: NetworkPolicy\n"
    "metadata:\n"
    "  name: %s\n"
    "  namespace: %s\n"
    "spec:\n"
    "  podSelector:\n"
    "    matchLabels:\n"
    "      %s: %q\n"
    "  policyTypes:\n";

// Peer lines of one rule; "%s" is "from" or "to".
constexpr std::string_view kIPBlockPeer = "    %s:\n    - ipBlock:\n        cidr: %s\n";
constexpr std::string_view kSelectorPeer =
    "    %s:\n    - %s:\n        matchLabels:\n          %s: %q\n";
constexpr std::string_view kPort = "    - protocol: %s\n      port: %s\n";

// checkPeer refuses a peer without the value it selects by: the API server rejects an empty
// ipBlock or label key, and an empty peer would widen the rule to all peers.
base::Status checkPeer(const netpolRule& r, const char* direction, size_t n) {
    const std::string at = std::string(direction) + " rule " + std::to_string(n) + ": ";
    if (r.ruleType == "ipBlock" && r.cidr.empty()) return base::Error(at + "ipBlock needs a CIDR");
    if ((r.ruleType == "podSelector" || r.ruleType == "namespaceSelector") && r.selKey.empty())
        return base::Error(at + r.ruleType + " needs a selector key");
    return base::Status::success();
}

// portLines writes one entry per non-empty comma-separated part: the text before the first "/"
// is the port, the upper-cased rest the protocol ("TCP" without "/").
std::string portLines(std::string_view ports) {
    std::string out = "    ports:\n";
    while (true) {
        size_t comma = ports.find(',');
        std::string_view part = base::trimSpace(ports.substr(0, comma));
        if (!part.empty()) {
            size_t slash = part.find('/');
            const std::string protocol =
                slash == std::string_view::npos ? "TCP" : base::toUpper(part.substr(slash + 1));
            out += fillTemplate(kPort, {protocol, std::string(part.substr(0, slash))});
        }
        if (comma == std::string_view::npos) break;
        ports.remove_prefix(comma + 1);
    }
    return out;
}

// ruleLines writes one rule; a rule of type "all" has no peer list and so admits every peer.
std::string ruleLines(const netpolRule& r, const char* peerWord) {
    std::string body;
    if (r.ruleType == "ipBlock")
        body = fillTemplate(kIPBlockPeer, {peerWord, r.cidr});
    else if (r.ruleType == "podSelector" || r.ruleType == "namespaceSelector")
        body = fillTemplate(kSelectorPeer, {peerWord, r.ruleType, r.selKey, r.selValue});
    if (!r.ports.empty()) body += portLines(r.ports);
    return body.empty() ? "  - {}\n" : "  -\n" + body;
}

}  // namespace

base::Result<std::string> netpolYAML(const NetpolSpec& s) {
    if (s.ns.empty() || s.name.empty() || s.selKey.empty() || s.selValue.empty())
        return base::Error("namespace, name, and pod selector are required");
    if (!s.ingress && !s.egress) return base::Error("at least one policy type must be selected");
    const bool writeIngress = s.ingress && !s.ingressRules.empty();
    const bool writeEgress = s.egress && !s.egressRules.empty();
    for (size_t i = 0; writeIngress && i < s.ingressRules.size(); ++i)
        if (auto st = checkPeer(s.ingressRules[i], "ingress", i + 1); !st) return st.error();
    for (size_t i = 0; writeEgress && i < s.egressRules.size(); ++i)
        if (auto st = checkPeer(s.egressRules[i], "egress", i + 1); !st) return st.error();

    std::string out = fillTemplate(kHead, {s.name, s.ns, s.selKey, s.selValue});
    if (s.ingress) out += "  - Ingress\n";
    if (s.egress) out += "  - Egress\n";
    if (writeIngress) {
        out += "  ingress:\n";
        for (const auto& r : s.ingressRules) out += ruleLines(r, "from");
    }
    if (writeEgress) {
        out += "  egress:\n";
        for (const auto& r : s.egressRules) out += ruleLines(r, "to");
    }
    return out;
}

}  // namespace ui::operations::k8s
