// The TLS material of a talosconfig context: base64 decoding, the Ed25519 key label, checks.
#include "talosclient/credentials.h"

#include <gtest/gtest.h>

#include "fixtures/base64.h"
#include "fixtures/talos_server/talos_server.h"
#include "talosclient/talosconfig.h"

namespace talosclient {
namespace {

using fixtures::base64;

ConfigContext serverContext(const fixtures::TalosTestServer& server) {
    auto config = parseConfig(server.talosconfig());
    EXPECT_TRUE(config.ok());
    return *config->find("test");
}

TEST(RelabelPrivateKey, RewritesOnlyTheEd25519Label) {
    EXPECT_EQ(relabelPrivateKey("-----BEGIN ED25519 PRIVATE KEY-----\nAAAA\n"
                                "-----END ED25519 PRIVATE KEY-----\n"),
              "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    const std::string ec = "-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\n";
    EXPECT_EQ(relabelPrivateKey(ec), ec);
}

TEST(TlsMaterial, DecodesTalosStyleEd25519Credentials) {
    fixtures::TalosTestServer server;
    ConfigContext context = serverContext(server);
    // The file carries the key under the label OpenSSL refuses.
    ASSERT_NE(base64(server.credentials().key), context.key);

    auto tls = tlsMaterial("test", context);
    ASSERT_TRUE(tls.ok()) << tls.error().text();
    EXPECT_EQ(tls->ca, server.credentials().ca);
    EXPECT_EQ(tls->crt, server.credentials().crt);
    EXPECT_EQ(tls->key, server.credentials().key);
}

TEST(TlsMaterial, ReportsBadFields) {
    fixtures::TalosTestServer server;
    const ConfigContext good = serverContext(server);
    const struct {
        const char* name;
        void (*edit)(ConfigContext&);
        std::string error;
    } cases[] = {
        {"ca not base64", [](ConfigContext& c) { c.ca = "!!!"; }, "ca is not valid base64"},
        // OpenSSL's decoder stops at "-" and returned nothing, so the system roots were used.
        {"ca pasted as PEM", [](ConfigContext& c) { c.ca = "-----BEGIN CERTIFICATE-----\nMIIB\n"; },
         "ca is not valid base64"},
        {"crt pasted as PEM", [](ConfigContext& c) { c.crt = "-----BEGIN CERTIFICATE-----"; },
         "crt is not valid base64"},
        {"key pasted as PEM", [](ConfigContext& c) { c.key = "-----BEGIN PRIVATE KEY-----"; },
         "key is not valid base64"},
        {"ca that decodes to nothing", [](ConfigContext& c) { c.ca = "===="; },
         "ca is not valid base64"},
        {"ca with text after the padding", [](ConfigContext& c) { c.ca = "eA==eA=="; },
         "ca is not valid base64"},
        {"ca not a certificate", [](ConfigContext& c) { c.ca = base64("hello"); },
         "ca holds no PEM certificate"},
        {"crt without key", [](ConfigContext& c) { c.key.clear(); },
         "crt and key must be set together"},
        {"key without crt", [](ConfigContext& c) { c.crt.clear(); },
         "crt and key must be set together"},
        {"key not a key", [](ConfigContext& c) { c.key = c.crt; }, "key holds no PEM private key"},
        {"crt not a certificate", [](ConfigContext& c) { c.crt = base64("x"); },
         "crt holds no PEM certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigContext context = good;
        c.edit(context);
        auto tls = tlsMaterial("prod", context);
        ASSERT_FALSE(tls.ok());
        EXPECT_EQ(tls.error().text(), "talosconfig context \"prod\": " + c.error);
    }
}

TEST(TlsMaterial, EmptyFieldsMeanSystemRootsAndNoClientCertificate) {
    auto tls = tlsMaterial("a", ConfigContext{});
    ASSERT_TRUE(tls.ok());
    EXPECT_TRUE(tls->ca.empty());
    EXPECT_TRUE(tls->crt.empty());
    EXPECT_TRUE(tls->key.empty());
}

}  // namespace
}  // namespace talosclient
