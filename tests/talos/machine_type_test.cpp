// A node's role from its machine configuration, and the positional line diff.
#include <gtest/gtest.h>

#include "talos/client_service.h"

namespace talos {
namespace {

// Keys match in any letter case, and the value is trimmed, lower-cased and mapped to one of two
// roles, so init gives controlplane. Whatever yields no known role, broken YAML included, gives an
// empty string and not an error.
TEST(ParseMachineType, ReadsTheMachineTypeOfAnyDocument) {
    const struct {
        const char* name;
        std::string config, type;
    } cases[] = {
        {"controlplane", "machine:\n  type: controlplane\n", "controlplane"},
        {"worker", "version: v1alpha1\nmachine:\n  type: worker\n", "worker"},
        {"init is a control-plane type", "machine:\n  type: init\n", "controlplane"},
        {"case and blanks", "Machine:\n  TYPE: ' ControlPlane '\n", "controlplane"},
        {"machine section in a later document",
         "apiVersion: v1alpha1\nkind: HostnameConfig\nhostname: n1\n---\nmachine:\n  type: "
         "controlplane\n",
         "controlplane"},
        {"other word", "machine:\n  type: join\n", ""},
        {"not a text", "machine:\n  type: [worker]\n", ""},
        {"no machine section", "cluster:\n  name: c\n", ""},
        {"broken yaml", "machine: [\n", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseMachineType(c.config), c.type);
    }
}

// Lines are paired by index and never realigned. Equal pairs are left out, and a line missing on
// one side counts as empty. For a, b against x, a, b the pairs are a/x, b/a and nothing/b, so one
// inserted line reports three changes. The two header lines come even when nothing differs.
TEST(LineDiff, ComparesByPosition) {
    const struct {
        const char* name;
        std::string a, b, diff;
    } cases[] = {
        {"equal", "x\ny\n", "x\ny\n", "--- n1\n+++ n2\n"},
        {"third line differs", "a\nb\nc\nd\n", "a\nb\nC\nd\n", "--- n1\n+++ n2\n-c\n+C\n"},
        {"extra line at the end", "a\n", "a\nb\n", "--- n1\n+++ n2\n-\n+b\n"},
        {"both empty", "", "", "--- n1\n+++ n2\n"},
        {"inserted line shifts the rest", "a\nb\n", "x\na\nb\n",
         "--- n1\n+++ n2\n-a\n+x\n-b\n+a\n-\n+b\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineDiff("n1", c.a, "n2", c.b), c.diff);
    }
}

TEST(EndpointFromProfile, TakesTheHostOfUrlsAndOtherTextWhole) {
    const struct {
        const char* name;
        std::string api, endpoint;
    } cases[] = {
        {"empty", "", ""},
        {"url with ipv4 and port", "https://10.0.0.10:6443", "10.0.0.10"},
        {"url with ipv6 and port", "https://[fd00::10]:6443", "fd00::10"},
        {"address alone", "10.0.0.10", "10.0.0.10"},
        {"address and port", "10.0.0.10:6443", "10.0.0.10:6443"},
        {"host name and port", "cp.example.com:6443", "cp.example.com:6443"},
        {"url after a blank", " https://10.0.0.10:6443", "https://10.0.0.10:6443"},
        {"url with host name", "https://cp.example.com:6443/", "cp.example.com"},
        {"blanks around an address", "  10.0.0.10 ", "10.0.0.10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new profile for each row leaves APIEndpoint as the only field that is set.
        ClusterProfile p;
        p.APIEndpoint = c.api;
        EXPECT_EQ(endpointFromProfile(p), c.endpoint);
    }
}

}  // namespace
}  // namespace talos
