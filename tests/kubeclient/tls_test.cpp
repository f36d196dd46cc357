// TLS to the API server: CA verification, host names and IP SANs, the insecure flag, client
// certificates.
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/loopback.h"
#include "fixtures/tempdir.h"
#include "fixtures/test_certs.h"
#include "kubeclient/rest.h"

namespace kubeclient {
namespace {

// Starts real TLS servers on loopback and checks which connections the client accepts and how it
// words a refusal. The fixture builds a kubeconfig out of cluster and user lines and sends one GET
// to /api, so cases differ by their YAML lines alone. It also holds a CA and a client certificate
// that the server does not know, for the refusals. The tests after it stand alone and cover bearer
// tokens, a refused port, and a server that asks for new keys in the middle of a body.
class TlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = fixtures::KubeApiServer::start();
        ASSERT_NE(server, nullptr);
        // This CA has nothing to do with the server's own. Its certificate later acts as the wrong
        // root on the client's side, and the certificate it issues as the wrong identity on the
        // server's side.
        auto ca = fixtures::TestCA::create("other-ca");
        ASSERT_TRUE(ca.ok());
        otherCa = ca->certPem();
        fixtures::CertOptions o;
        o.commonName = "intruder";
        // The certificate is made fit for client use, so a refusal has to rest on who signed it
        // and not on its purpose.
        o.clientAuth = true;
        auto issued = ca->issue(o);
        ASSERT_TRUE(issued.ok());
        foreignClient = *issued;
    }

    // get loads a kubeconfig with the given cluster and user lines and GETs /api.
    base::Result<Response> get(const std::string& clusterLines, const std::string& userLines) {
        // The given lines are pasted in as they are, so they must bring their own four-space
        // indent and end with a line break, or the YAML no longer parses as intended.
        std::string text =
            "apiVersion: v1\nkind: Config\ncurrent-context: t\ncontexts:\n- name: t\n"
            "  context: {cluster: c, user: u}\nclusters:\n- name: c\n  cluster:\n" +
            clusterLines + "users:\n- name: u\n  user:\n" + userLines;
        auto client = Client::fromKubeconfig(dir.write("kubeconfig", text));
        // A config that does not load comes back as the same failed result as a request, so a case
        // need not say at which of the two steps it was refused.
        if (!client) return client.error();
        return client->get(base::Context::background(), "/api");
    }

    // The port is that of the running server while the host is free, so one server can be
    // addressed by IP and by name, and the certificate is checked against each.
    std::string server_(const std::string& host) const {
        return "    server: https://" + host + ":" + std::to_string(server->port()) + "\n";
    }
    // A kubeconfig field ending in -data holds the PEM text itself in base64, not a path to it.
    std::string ca(const std::string& pem) const {
        return "    certificate-authority-data: " + base::base64Encode(pem) + "\n";
    }
    // These are credentials the server accepts. With them in place, a failure in the CA table
    // comes from how the client judges the server.
    std::string goodUser() const {
        return "    client-certificate-data: " + base::base64Encode(server->clientCertPem()) +
               "\n    client-key-data: " + base::base64Encode(server->clientKeyPem()) + "\n";
    }

    fixtures::TempDir dir;
    std::unique_ptr<fixtures::KubeApiServer> server;
    std::string otherCa;
    fixtures::CertKeyPem foreignClient;
};

// The tls-server-name entry replaces the name that is checked while the address stays 127.0.0.1.
// With the right CA, kubernetes therefore passes and wrong.example fails on the name alone. An
// insecure flag next to a CA is an error and does not quietly win over it.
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
        // Each case uses the same good user, so its outcome depends on the cluster lines alone.
        auto r = get(c.cluster, goodUser());
        ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().text());
        if (!c.ok) {
            EXPECT_NE(r.error().text().find(c.wantPart), std::string::npos) << r.error().text();
        }
    }
}

// The cluster lines are the ones that pass in the table above, so both refusals are about the
// client's identity.
TEST_F(TlsTest, ClientCertificateOfAnotherCAIsRefused) {
    std::string user = "    client-certificate-data: " + base::base64Encode(foreignClient.certPem) +
                       "\n    client-key-data: " + base::base64Encode(foreignClient.keyPem) + "\n";
    auto r = get(server_("127.0.0.1") + ca(server->caPem()), user);
    ASSERT_FALSE(r.ok());
    // An empty mapping is a user without any credentials: presenting no certificate must fail just
    // as a foreign one does.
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
    // Calling back() on an empty vector is undefined, so the test stops here if the server
    // recorded nothing.
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().headers["authorization"], "Bearer s3cret");

    // A token file is read on every request, so a rotated token is picked up.
    std::string text =
        "apiVersion: v1\ncurrent-context: t\ncontexts:\n- name: t\n"
        "  context: {cluster: c, user: u}\nclusters:\n- name: c\n  cluster:\n"
        "    server: " +
        server->url() + "\n    certificate-authority: " + server->caFile() +
        "\nusers:\n- name: u\n  user:\n    tokenFile: token\n";
    // The kubeconfig names the token file by a relative path, and the file is written into the
    // directory that holds that kubeconfig.
    dir.write("token", "wrong\n");
    auto fileClient = Client::fromKubeconfig(dir.write("kc2", text));
    ASSERT_TRUE(fileClient.ok()) << fileClient.error().text();
    auto bad = fileClient->get(base::Context::background(), "/api");
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().is(base::ErrorKind::Unauthorized)) << bad.error().text();
    // The client object is the one that was just refused, so passing now means it noticed the new
    // content. The line break at the end must not reach the header, since the server expects the
    // bare token.
    dir.write("token", "s3cret\n");
    EXPECT_TRUE(fileClient->get(base::Context::background(), "/api").ok());
}

// Creating the client succeeds because it does not connect yet; the refusal shows up at the first
// request. The text puts the request first and the cause behind it.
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

// KeyUpdateServer answers every request on a TLS 1.3 connection with a large body, and halfway
// through it asks the client to renew its keys (a KeyUpdate that needs an answer).
class KeyUpdateServer final {
  public:
    // At 4 MiB each half has 2097152 bytes. A TLS record carries at most 16384 of them, so at
    // least 128 records lie on either side of the key update.
    static constexpr size_t kBody = 4 * 1024 * 1024;

    explicit KeyUpdateServer(const fixtures::CertKeyPem& cert) {
        m_ctx = SSL_CTX_new(TLS_server_method());
        // KeyUpdate messages exist in TLS 1.3 and not before, so an older version must not be
        // negotiated.
        SSL_CTX_set_min_proto_version(m_ctx, TLS1_3_VERSION);
        // A length of -1 makes OpenSSL measure the text up to its terminating zero. The BIO reads
        // from the caller's memory without a copy, so it must be freed while the certificate text
        // still exists, as happens below.
        BIO* cb = BIO_new_mem_buf(cert.certPem.data(), -1);
        X509* x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
        BIO* kb = BIO_new_mem_buf(cert.keyPem.data(), -1);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
        SSL_CTX_use_certificate(m_ctx, x);
        SSL_CTX_use_PrivateKey(m_ctx, key);
        // The context holds its own references to the certificate and the key, so the local ones
        // are given back here.
        X509_free(x);
        EVP_PKEY_free(key);
        BIO_free(cb);
        BIO_free(kb);
        // The port is filled in and the socket is listening before the thread starts, so port() is
        // valid once the constructor returns.
        m_listen = fixtures::listenLoopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~KeyUpdateServer() {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
        // The context is freed after the join because serve() creates its connection from it.
        SSL_CTX_free(m_ctx);
    }
    int port() const { return m_port; }
    // The alphabet repeats every 26 bytes, so a lost or doubled stretch usually shifts the letters
    // after it. The first byte after the key update, at index 2097152, is an s, since 2097152
    // leaves 18 when divided by 26.
    static std::string body() {
        std::string b(kBody, '\0');
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>('a' + i % 26);
        return b;
    }

  private:
    void serve() {
        // One connection is accepted and no other. The second request of the test can therefore be
        // answered only if the client keeps using the first connection.
        int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0) return;
        SSL* ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, fd);
        const std::string text = body();
        if (SSL_accept(ssl) == 1) {
            for (;;) {
                std::string head;
                char ch;
                // Reading byte by byte stops exactly at the blank line and takes nothing from a
                // following request. The loop also ends when the read fails, for example because
                // the client closed; the check below tells the two apart.
                while (head.find("\r\n\r\n") == std::string::npos && SSL_read(ssl, &ch, 1) == 1)
                    head += ch;
                if (head.find("\r\n\r\n") == std::string::npos) break;
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                    "Content-Length: " +
                    std::to_string(text.size()) + "\r\n\r\n";
                // On a blocking socket SSL_write returns once the whole buffer is written, unless
                // partial writes are enabled, so a positive result stands for all the bytes. Each
                // later step runs only if the ones before it succeeded.
                bool ok = SSL_write(ssl, answer.data(), static_cast<int>(answer.size())) > 0;
                const size_t half = text.size() / 2;
                ok = ok && SSL_write(ssl, text.data(), static_cast<int>(half)) > 0;
                // This call only schedules the update; the message travels with the next write, so
                // just ahead of the second half. As an update is requested in return, the client
                // has to send something while it is still reading the body. SSL_read takes that
                // reply in before the next request.
                ok = ok && SSL_key_update(ssl, SSL_KEY_UPDATE_REQUESTED) == 1;
                ok = ok &&
                     SSL_write(ssl, text.data() + half, static_cast<int>(text.size() - half)) > 0;
                if (!ok) break;
            }
        }
        SSL_free(ssl);
        ::close(fd);
    }

    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

// The synchronous read answers the server's key update in the middle of a body, and the
// connection carries the next request after it.
TEST(TlsKeyUpdateTest, AKeyUpdateMidBodyIsAnswered) {
    auto ca = fixtures::TestCA::create("key update ca");
    ASSERT_TRUE(ca.ok()) << ca.error().text();
    fixtures::CertOptions o;
    o.commonName = "server";
    o.ipAddresses = {"127.0.0.1"};
    o.serverAuth = true;
    auto cert = ca->issue(o);
    ASSERT_TRUE(cert.ok()) << cert.error().text();
    KeyUpdateServer server(*cert);
    RestConfig cfg;
    cfg.host = "https://127.0.0.1:" + std::to_string(server.port());
    cfg.caData = ca->certPem();
    auto client = Client::create(cfg);
    ASSERT_TRUE(client.ok()) << client.error().text();
    const std::string want = KeyUpdateServer::body();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "first request" : "second request on the same connection");
        auto r = client->get(base::Context::background(), "/big");
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(r->body.size(), want.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of 4 MiB; the sizes
        // above give the first hint instead.
        EXPECT_TRUE(r->body == want);
    }
}

}  // namespace
}  // namespace kubeclient
