// The strict CIDR parser and the order of the NetworkPolicy form's checks.
#include "ui/operations/k8s/policy_checks.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ParseCIDR, AcceptsOnlyStrictNotation) {
    const struct {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"ipv4 all", "0.0.0.0/0", true},
        {"ipv4 host bits set", "10.1.2.3/8", true},
        {"ipv4 full length", "192.168.0.1/32", true},
        {"ipv4 prefix too long", "10.0.0.0/33", false},
        {"ipv4 octet above 255", "10.0.0.256/8", false},
        {"ipv4 octal-looking octet", "010.0.0.0/8", false},
        {"ipv4 three octets", "10.0.0/8", false},
        {"ipv4 five octets", "10.0.0.0.0/8", false},
        {"ipv4 empty octet", "10..0.0/8", false},
        {"ipv4 trailing dot", "10.0.0.0./8", false},
        {"no prefix", "10.0.0.0", false},
        {"empty prefix", "10.0.0.0/", false},
        {"prefix with leading zero", "10.0.0.0/08", false},
        {"signed prefix", "10.0.0.0/+8", false},
        {"two slashes", "10.0.0.0/8/9", false},
        {"blanks inside", "10.0.0.0 /8", false},
        {"empty", "", false},
        {"ipv6 all", "::/0", true},
        {"ipv6 full", "2001:db8:0:0:0:0:0:1/128", true},
        {"ipv6 compressed", "2001:db8::/32", true},
        {"ipv6 gap for one group", "1:2:3:4:5:6:7::/64", true},
        {"ipv6 upper-case hex", "FE80::1/10", true},
        {"ipv6 embedded ipv4", "::ffff:10.0.0.1/96", true},
        {"ipv6 prefix too long", "::1/129", false},
        {"ipv6 two gaps", "1::2::3/64", false},
        {"ipv6 group of five digits", "12345::/16", false},
        {"ipv6 seven groups without gap", "1:2:3:4:5:6:7/64", false},
        {"ipv6 nine groups", "1:2:3:4:5:6:7:8:9/64", false},
        {"ipv6 gap with eight groups", "1:2:3:4::5:6:7:8/64", false},
        {"ipv6 leading single colon", ":1::/64", false},
        {"ipv6 trailing single colon", "1::2:/64", false},
        {"ipv6 zone", "fe80::1%eth0/64", false},
        {"ipv6 ipv4 not last", "::1.2.3.4:1/64", false},
        {"ipv6 non-hex", "2001:db8::g/64", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = ui::operations::k8s::parseCIDR(c.text);
        EXPECT_EQ(s.ok(), c.ok);
        if (!s.ok()) {
            // The message repeats the input unchanged, blanks included. The form's check puts its
            // own prefix in front of this text, so a change of wording here shows up in the next
            // test as well.
            EXPECT_EQ(s.error().text(), "invalid CIDR address: " + c.text);
        }
    }
}

// The checks run in the order ingress CIDR, egress CIDR, ingress port, egress port, and the first
// failure is the one reported. With ports "0" and "70000" both are out of range, but the message
// names the ingress port. A port that does not start with a number gets a different message from
// one outside 1-65535.
TEST(ValidatePolicyInputs, FirstFailureInOrder) {
    const struct {
        const char* name;
        // The first four strings follow the parameter order of validatePolicyInputs: both CIDRs,
        // then both ports. An empty want means that the input is accepted.
        std::string ingressCIDR, egressCIDR, ingressPort, egressPort, want;
    } cases[] = {
        {"all valid", "0.0.0.0/0", "::/0", "443", "53", ""},
        {"bad ingress CIDR wins over a bad egress port", "10.0.0.0/40", "0.0.0.0/0", "443", "x",
         "invalid ingress CIDR: invalid CIDR address: 10.0.0.0/40"},
        {"egress CIDR before the ports", "0.0.0.0/0", "nope", "0", "0",
         "invalid egress CIDR: invalid CIDR address: nope"},
        {"ingress port out of range", "0.0.0.0/0", "0.0.0.0/0", "0", "70000",
         "invalid ingress port: must be in range 1-65535"},
        {"egress port not a number", "0.0.0.0/0", "0.0.0.0/0", "443", "https",
         "invalid egress port: expected integer"},
        {"a port with a trailing text passes", "0.0.0.0/0", "0.0.0.0/0", "443abc", "80/tcp", ""},
        {"surrounding blanks are trimmed", " 10.0.0.0/8 ", "0.0.0.0/0", " 443 ", "443", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = ui::operations::k8s::validatePolicyInputs(c.ingressCIDR, c.egressCIDR,
                                                           c.ingressPort, c.egressPort);
        // Success is mapped to an empty string, so one comparison covers accepted and refused
        // input, and error() is read only after a failure.
        EXPECT_EQ(s.ok() ? "" : s.error().text(), c.want);
    }
}

}  // namespace
