// The network-policy editor's rule texts and YAML, byte for byte and read back.
#include "ui/operations/k8s/networkpolicy_yaml.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/yaml.h"

namespace {

namespace json = base::json;
using ui::operations::k8s::netpolRule;
using ui::operations::k8s::NetpolSpec;

// The part that all expected policies share, up to and including the policyTypes key. It repeats
// the values set in base(), so the two must change together. The cases append the type entries and
// the rules.
const std::string kHead =
    "apiVersion: networking.k8s.io/v1\nkind: NetworkPolicy\nmetadata:\n  name: api\n"
    "  namespace: prod\nspec:\n  podSelector:\n    matchLabels:\n      app: \"api\"\n"
    "  policyTypes:\n";

// Sets every required field and leaves the ingress and egress flags at their defaults. Both are on
// by default: the case without rules still lists both policy types. Rule fields are given in the
// order type, CIDR, selector key, selector value, ports.
NetpolSpec base(std::vector<netpolRule> in, std::vector<netpolRule> out) {
    NetpolSpec s;
    s.ns = "prod";
    s.name = "api";
    s.selKey = "app";
    s.selValue = "api";
    s.ingressRules = std::move(in);
    s.egressRules = std::move(out);
    return s;
}

// The type decides which fields are printed. "all" ignores the CIDR and the selector even when
// they are set, and an ipBlock without a CIDR leaves two blanks in the text. The ports are copied
// as typed, without being parsed.
TEST(NetpolSummary, Texts) {
    const struct {
        netpolRule rule;
        std::string want;
    } cases[] = {
        {{"ipBlock", "10.0.0.0/8", "", "", "443/tcp"}, "ipBlock 10.0.0.0/8 ports [443/tcp]"},
        {{"ipBlock", "", "", "", "443/tcp"}, "ipBlock  ports [443/tcp]"},
        {{"podSelector", "", "app", "web", "80"}, "podSelector app=web ports [80]"},
        {{"namespaceSelector", "", "team", "a", ""}, "nsSelector team=a ports []"},
        {{"all", "10.0.0.0/8", "k", "v", ""}, "all ports []"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::operations::k8s::summary(c.rule), c.want);
}

// Peers and ports are written independently of each other: "all" leaves out the peers, an empty
// port text leaves out the ports, and with both left out the rule becomes "- {}". In a port list,
// blanks are trimmed, empty items are skipped and a missing protocol means TCP, so "80/tcp, 443
// ,,53/udp" gives TCP 80, TCP 443 and UDP 53.
TEST(NetpolYAML, GoldenOutputsReadBack) {
    const struct {
        const char* name;
        NetpolSpec spec;
        std::string want;
    } cases[] = {
        {"no rules: types only", base({}, {}), kHead + "  - Ingress\n  - Egress\n"},
        {"ingress unchecked leaves its rules out",
         [] {
             // The lambda is called on the spot because the flag has to change after base() has
             // built the spec. One rule is given for each direction, so the output shows that only
             // the ingress one disappears.
             auto s = base({{"all", "", "", "", ""}}, {{"ipBlock", "0.0.0.0/0", "", "", "53/udp"}});
             s.ingress = false;
             return s;
         }(),
         kHead + "  - Egress\n  egress:\n  -\n    to:\n    - ipBlock:\n        cidr: 0.0.0.0/0\n"
                 "    ports:\n    - protocol: UDP\n      port: 53\n"},
        {"every peer type",
         base({{"ipBlock", "10.0.0.0/8", "", "", "443/tcp"},
               {"podSelector", "", "role", "", "80"},
               {"namespaceSelector", "", "team", "8080", ""}},
              {{"all", "", "", "", "443"}}),
         kHead + "  - Ingress\n  - Egress\n  ingress:\n"
                 "  -\n    from:\n    - ipBlock:\n        cidr: 10.0.0.0/8\n"
                 "    ports:\n    - protocol: TCP\n      port: 443\n"
                 "  -\n    from:\n    - podSelector:\n        matchLabels:\n          role: \"\"\n"
                 "    ports:\n    - protocol: TCP\n      port: 80\n"
                 "  -\n    from:\n    - namespaceSelector:\n        matchLabels:\n"
                 "          team: \"8080\"\n"
                 "  egress:\n  -\n    ports:\n    - protocol: TCP\n      port: 443\n"},
        {"all peers without ports", base({{"all", "", "", "", ""}}, {}),
         kHead + "  - Ingress\n  - Egress\n  ingress:\n  - {}\n"},
        {"port lists",
         base({{"all", "", "", "", "80/tcp, 443 ,,53/udp"}, {"all", "", "", "", ",,"}}, {}),
         kHead + "  - Ingress\n  - Egress\n  ingress:\n"
                 "  -\n    ports:\n    - protocol: TCP\n      port: 80\n"
                 "    - protocol: TCP\n      port: 443\n    - protocol: UDP\n      port: 53\n"
                 "  -\n    ports:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = ui::operations::k8s::netpolYAML(c.spec);
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(got.ok()) << got.error().text();
        // Label values are expected in quotes. Without them "8080" would read back as a number and
        // an empty value as null, while matchLabels takes strings.
        EXPECT_EQ(*got, c.want);
        // The text comparison alone would accept a golden text that is itself malformed; reading
        // it back shows that it is YAML with the selector at the right depth.
        auto v = base::parseYaml(*got);
        ASSERT_TRUE(v.ok()) << v.error().text();
        EXPECT_EQ(v->at("kind"), json::value("NetworkPolicy"));
        EXPECT_EQ(v->at_pointer("/spec/podSelector/matchLabels/app"), json::value("api"));
    }
}

// Regression: a rule of type "all" wrote an empty peer "- {}" under from:, which the API server
// refuses; without a peer list the rule admits all peers.
TEST(NetpolYAML, AllRuleHasNoPeerList) {
    auto got = ui::operations::k8s::netpolYAML(base({{"all", "", "", "", "443"}}, {}));
    ASSERT_TRUE(got.ok());
    auto v = base::parseYaml(*got);
    ASSERT_TRUE(v.ok());
    const auto& rule = v->at_pointer("/spec/ingress/0").as_object();
    EXPECT_FALSE(rule.contains("from"));
    // Leaving out the peers must not drop the ports as well: "443" still gives one entry, so the
    // rule stays limited to that port.
    EXPECT_EQ(rule.at("ports").as_array().size(), 1u);
}

// Each case leaves one thing wrong, and the message is compared in full. Rules are numbered from 1
// within their own direction: the faulty ipBlock stands second among the ingress rules and is
// reported as "ingress rule 2", the faulty egress rule as "egress rule 1".
TEST(NetpolYAML, Refusals) {
    const struct {
        const char* name;
        NetpolSpec spec;
        std::string want;
    } cases[] = {
        {"empty namespace",
         [] {
             auto s = base({}, {});
             s.ns.clear();
             return s;
         }(),
         "namespace, name, and pod selector are required"},
        {"empty selector value",
         [] {
             auto s = base({}, {});
             s.selValue.clear();
             return s;
         }(),
         "namespace, name, and pod selector are required"},
        {"no policy type",
         [] {
             auto s = base({}, {});
             // Both flags have to go off, since one remaining direction is enough for a policy.
             s.ingress = s.egress = false;
             return s;
         }(),
         "at least one policy type must be selected"},
        {"ipBlock without CIDR",
         base({{"all", "", "", "", ""}, {"ipBlock", "", "", "", "443"}}, {}),
         "ingress rule 2: ipBlock needs a CIDR"},
        {"selector without key", base({}, {{"namespaceSelector", "", "", "x", ""}}),
         "egress rule 1: namespaceSelector needs a selector key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = ui::operations::k8s::netpolYAML(c.spec);
        // Fatal, so that the error is read only from a result that failed.
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().text(), c.want);
    }
    // A faulty rule of an unchecked direction is not written, so it does not refuse the policy.
    auto s = base({{"podSelector", "", "", "", ""}}, {});
    // Egress stays selected, so the check for at least one policy type passes and only the skipped
    // ingress rule is under test.
    s.ingress = false;
    EXPECT_TRUE(ui::operations::k8s::netpolYAML(s).ok());
}

}  // namespace
