// The three ways of splitting a resource address.
#include "kube/address.h"

#include <gtest/gtest.h>

namespace {

// Runs one table of addresses through parseKind, splitAddress and parseResourceAndNamespace to
// show where the three agree and where they part: in these rows only parseKind trims blanks, and
// only parseResourceAndNamespace keeps what follows a second colon.
TEST(Address, Parsers) {
    using P = std::pair<std::string, std::string>;
    const struct {
        const char* name;
        std::string addr;
        // Expected pairs in the order the loop calls the parsers. For "pods:a:b" the first two
        // give the namespace "a", while firstColon is "a:b".
        P kind, split, firstColon;
    } cases[] = {
        {"type alone", "nodes", {"nodes", ""}, {"nodes", ""}, {"nodes", ""}},
        {"type and namespace",
         "pods:default",
         {"pods", "default"},
         {"pods", "default"},
         {"pods", "default"}},
        {"namespace stops at a second colon",
         "pods:a:b",
         {"pods", "a"},
         {"pods", "a"},
         {"pods", "a:b"}},
        {"blanks around both parts",
         " pods : kube-system ",
         {"pods", "kube-system"},
         {" pods ", " kube-system "},
         {" pods ", " kube-system "}},
        {"empty namespace", "pods:", {"pods", ""}, {"pods", ""}, {"pods", ""}},
        {"empty address", "", {"", ""}, {"", ""}, {"", ""}},
        {"leading colon", ":ns", {"", "ns"}, {"", "ns"}, {"", "ns"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kube::parseKind(c.addr), c.kind);
        EXPECT_EQ(kube::splitAddress(c.addr), c.split);
        EXPECT_EQ(kube::parseResourceAndNamespace(c.addr), c.firstColon);
    }
}

}  // namespace
