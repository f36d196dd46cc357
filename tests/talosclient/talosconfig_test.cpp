// Loading talosconfig files: contexts, lists, credentials fields and broken input.
#include "talosclient/talosconfig.h"

#include <gtest/gtest.h>

#include "fixtures/tempdir.h"

namespace talosclient {
namespace {

using Strings = std::vector<std::string>;

TEST(ParseConfig, ReadsContexts) {
    const struct {
        const char* name;
        std::string yaml;
        std::string current;
        std::string context;
        Strings endpoints, nodes;
        std::string ca, crt, key;
    } cases[] = {
        {"nodes and endpoints",
         "context: prod\ncontexts:\n  prod:\n    endpoints: [10.0.0.1, 10.0.0.2]\n"
         "    nodes:\n      - 10.0.0.5\n      - cp-1\n    ca: Q0E=\n    crt: Q1JU\n    key: S0VZ\n",
         "prod",
         "prod",
         {"10.0.0.1", "10.0.0.2"},
         {"10.0.0.5", "cp-1"},
         "Q0E=",
         "Q1JU",
         "S0VZ"},
        {"endpoints only",
         "context: a\ncontexts:\n  a:\n    endpoints:\n      - host.example\n",
         "a",
         "a",
         {"host.example"},
         {},
         "",
         "",
         ""},
        {"old target key appended to endpoints",
         "context: a\ncontexts:\n  a:\n    endpoints: [e1]\n    target: 10.9.9.9\n",
         "a",
         "a",
         {"e1", "10.9.9.9"},
         {},
         "",
         "",
         ""},
        {"numbers kept as written",
         "contexts:\n  a:\n    nodes: [1234, true]\n",
         "",
         "a",
         {},
         {"1234", "true"},
         "",
         "",
         ""},
        {"context without fields", "context: a\ncontexts:\n  a:\n", "a", "a", {}, {}, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = parseConfig(c.yaml);
        ASSERT_TRUE(config.ok()) << config.error().text();
        EXPECT_EQ(config->context, c.current);
        const ConfigContext* ctx = config->find(c.context);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->endpoints, c.endpoints);
        EXPECT_EQ(ctx->nodes, c.nodes);
        EXPECT_EQ(ctx->ca, c.ca);
        EXPECT_EQ(ctx->crt, c.crt);
        EXPECT_EQ(ctx->key, c.key);
    }
}

TEST(ParseConfig, EmptyTextIsEmptyConfig) {
    auto config = parseConfig("");
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->context, "");
    EXPECT_TRUE(config->contexts.empty());
    EXPECT_EQ(config->find("x"), nullptr);
}

TEST(ParseConfig, RejectsBrokenInput) {
    const struct {
        const char* name;
        std::string yaml;
        std::string error;
    } cases[] = {
        {"broken yaml", "context: [a\n", "yaml: "},
        {"not a mapping", "- a\n- b\n", "talosconfig: not a mapping"},
        {"contexts is a list", "contexts: [a]\n", "talosconfig: \"contexts\" is not a mapping"},
        {"context entry is a list", "contexts:\n  a: [1]\n",
         "talosconfig: \"contexts.a\" is not a mapping"},
        {"nodes is a string", "contexts:\n  a:\n    nodes: n1\n",
         "talosconfig: \"nodes\" is not a list"},
        {"nested list in endpoints", "contexts:\n  a:\n    endpoints: [[x]]\n",
         "talosconfig: \"endpoints\" is not a list of strings"},
        {"ca is a mapping", "contexts:\n  a:\n    ca: {x: 1}\n",
         "talosconfig: \"ca\" is not a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = parseConfig(c.yaml);
        ASSERT_FALSE(config.ok());
        EXPECT_EQ(config.error().text().rfind(c.error, 0), 0u) << config.error().text();
    }
}

TEST(LoadConfig, ReadsFileAndNamesItInParseErrors) {
    fixtures::TempDir dir;
    auto good =
        loadConfig(dir.write("talosconfig", "context: a\ncontexts:\n  a:\n    nodes: [node-1]\n"));
    ASSERT_TRUE(good.ok()) << good.error().text();
    EXPECT_EQ(good->find("a")->nodes, Strings{"node-1"});

    std::string broken = dir.write("broken", "contexts: {\n");
    auto bad = loadConfig(broken);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text().rfind("load talosconfig " + broken + ": yaml: ", 0), 0u)
        << bad.error().text();

    auto missing = loadConfig(dir.file("none"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().is(base::ErrorKind::NotFound));
}

}  // namespace
}  // namespace talosclient
