// TLS to the API server: CA verification, host names and IP SANs, the insecure flag, client
// certificates.
#include <gtest/gtest.h>

#include "base/base64.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "fixtures/test_certs.h"
#include "kubeclient/rest.h"

namespace kubeclient {
namespace {

class TlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = fixtures::KubeApiServer::start();
        ASSERT_NE(server, nullptr);
        auto ca = fixtures::TestCA::create("other-ca");
        ASSERT_TRUE(ca.ok());
        otherCa = ca->certPem();
        fixtures::CertOptions o;
        o.commonName = "intruder";
        o.clientAuth = true;
        auto issued = ca->issue(o);
        ASSERT_TRUE(issued.ok());
        foreignClient = *issued;
    }

    // get loads a kubeconfig with the given cluster and user lines and GETs /api.
    base::Result<Response> get(const std::string& clusterLines, const std::string& userLines) {
        std::string text =
            "apiVersion: v1\nkind: Config\ncurrent-context: t\ncontexts:\n- name: t\n"
            "  context: {cluster: c, user: u}\nclusters:\n- name: c\n  cluster:\n" +
            clusterLines + "users:\n- name: u\n  user:\n" + userLines;
        auto client = Client::fromKubeconfig(dir.write("kubeconfig", text));
        if (!client) return client.error();
        return client->get(base::Context::background(), "/api");
    }

    std::string server_(const std::string& host) const {
        return "    server: https://" + host + ":" + std::to_string(server->port()) + "\n";
    }
    std::string ca(const std::string& pem) const {
        return "    certificate-authority-data: " + base::base64Encode(pem) + "\n";
    }
    std::string goodUser() const {
        return "    client-certificate-data: " + base::base64Encode(server->clientCertPem()) +
               "\n    client-key-data: " + base::base64Encode(server->clientKeyPem()) + "\n";
    }

    fixtures::TempDir dir;
    std::unique_ptr<fixtures::KubeApiServer> server;
    std::string otherCa;
    fixtures::CertKeyPem foreignClient;
};

TEST_F(TlsTest, VerifiesServerAgainstKubeconfigCA) {
    const struct {
        const char* name;
        std::string cluster;
        bool ok;
        std::string wantPart;
    } cases[] = {
        {"right CA, IP SAN", server_("127.0.0.1") + ca(server->caPem()), true, ""},
        {"right CA, DNS name", server_("localhost") + ca(server->caPem()), true, ""},
        {"server name from tls-server-name",
         server_("127.0.0.1") + ca(server->caPem()) + "    tls-server-name: kubernetes\n", true,
         ""},
        {"wrong CA", server_("127.0.0.1") + ca(otherCa), false,
         "tls: failed to verify certificate"},
        {"name not in the certificate",
         server_("127.0.0.1") + ca(server->caPem()) + "    tls-server-name: wrong.example\n", false,
         "hostname mismatch"},
        {"no CA: system roots do not know the test CA", server_("127.0.0.1"), false,
         "tls: failed to verify certificate"},
        {"insecure skips verification",
         server_("127.0.0.1") + "    insecure-skip-tls-verify: true\n", true, ""},
        {"insecure together with a CA is refused",
         server_("127.0.0.1") + ca(server->caPem()) + "    insecure-skip-tls-verify: true\n", false,
         "insecure flag is not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = get(c.cluster, goodUser());
        ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().text());
        if (!c.ok) {
            EXPECT_NE(r.error().text().find(c.wantPart), std::string::npos) << r.error().text();
        }
    }
}

TEST_F(TlsTest, ClientCertificateOfAnotherCAIsRefused) {
    std::string user = "    client-certificate-data: " + base::base64Encode(foreignClient.certPem) +
                       "\n    client-key-data: " + base::base64Encode(foreignClient.keyPem) + "\n";
    auto r = get(server_("127.0.0.1") + ca(server->caPem()), user);
    ASSERT_FALSE(r.ok());
    auto none = get(server_("127.0.0.1") + ca(server->caPem()), "    {}\n");
    ASSERT_FALSE(none.ok());
}

TEST(TlsTokenTest, SendsBearerTokenAndReportsUnauthorized) {
    fixtures::KubeServerOptions opts;
    opts.auth = fixtures::KubeAuth::Token;
    opts.token = "s3cret";
    auto server = fixtures::KubeApiServer::start(opts);
    ASSERT_NE(server, nullptr);
    fixtures::TempDir dir;
    auto client = Client::fromKubeconfig(server->writeKubeconfig(dir.file("kc")));
    ASSERT_TRUE(client.ok()) << client.error().text();
    auto r = client->get(base::Context::background(), "/api");
    ASSERT_TRUE(r.ok()) << r.error().text();
    auto reqs = server->requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().headers["authorization"], "Bearer s3cret");

    // A token file is read on every request, so a rotated token is picked up.
    std::string text =
        "apiVersion: v1\ncurrent-context: t\ncontexts:\n- name: t\n"
        "  context: {cluster: c, user: u}\nclusters:\n- name: c\n  cluster:\n"
        "    server: " +
        server->url() + "\n    certificate-authority: " + server->caFile() +
        "\nusers:\n- name: u\n  user:\n    tokenFile: token\n";
    dir.write("token", "wrong\n");
    auto fileClient = Client::fromKubeconfig(dir.write("kc2", text));
    ASSERT_TRUE(fileClient.ok()) << fileClient.error().text();
    auto bad = fileClient->get(base::Context::background(), "/api");
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().is(base::ErrorKind::Unauthorized)) << bad.error().text();
    dir.write("token", "s3cret\n");
    EXPECT_TRUE(fileClient->get(base::Context::background(), "/api").ok());
}

TEST(TlsConnectTest, RefusedConnectionNamesTheRequest) {
    RestConfig cfg;
    cfg.host = "https://127.0.0.1:1";
    cfg.insecure = true;
    auto client = Client::create(cfg);
    ASSERT_TRUE(client.ok());
    auto r = client->get(base::Context::background(), "/api");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(),
              "Get \"https://127.0.0.1:1/api\": dial tcp 127.0.0.1:1: connect: connection refused");
}

}  // namespace
}  // namespace kubeclient
