// Requests through an http CONNECT proxy named by the kubeconfig's proxy-url.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/process.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/loopback.h"
#include "fixtures/tempdir.h"
#include "fixtures/test_certs.h"
#include "kubeclient/proxy.h"
#include "kubeclient/rest.h"

namespace kubeclient {
namespace {

// ConnectProxy is a one-thread proxy that relays one tunnel at a time and records what it was
// asked: an http CONNECT proxy (over TLS with a certificate), or with socks set a SOCKS5 proxy
// that wants a user name and password. With refuse set it answers 407 (SOCKS5: refuses the
// password).
class ConnectProxy {
  public:
    explicit ConnectProxy(bool refuse, const fixtures::CertKeyPem* tlsCert = nullptr,
                          bool socks = false)
        : m_refuse(refuse), m_socks(socks) {
        if (tlsCert) {
            m_tls = SSL_CTX_new(TLS_server_method());
            BIO* cb = BIO_new_mem_buf(tlsCert->certPem.data(), -1);
            X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
            BIO* kb = BIO_new_mem_buf(tlsCert->keyPem.data(), -1);
            EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
            SSL_CTX_use_certificate(m_tls, cert);
            SSL_CTX_use_PrivateKey(m_tls, key);
            X509_free(cert);
            EVP_PKEY_free(key);
            BIO_free(cb);
            BIO_free(kb);
        }
        m_listen = fixtures::listenLoopback(m_port);
        m_thread = std::thread([this] { loop(); });
    }
    ~ConnectProxy() {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
        if (m_tls) SSL_CTX_free(m_tls);
    }
    int port() const { return m_port; }
    // heads are the CONNECT request heads, or per SOCKS5 tunnel "user:password host:port".
    std::vector<std::string> heads() {
        std::lock_guard lock(m_mu);
        return m_heads;
    }

  private:
    // Peer is the client's side of one tunnel, in TLS or not.
    struct Peer {
        int fd = -1;
        SSL* ssl = nullptr;
        ssize_t read(char* buf, size_t n) {
            return ssl ? SSL_read(ssl, buf, static_cast<int>(n)) : ::read(fd, buf, n);
        }
        bool write(const std::string& data) {
            if (ssl) return SSL_write(ssl, data.data(), static_cast<int>(data.size())) > 0;
            return ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
        }
        bool readExactly(std::string& out, size_t n) {
            out.resize(n);
            for (size_t got = 0; got < n;) {
                ssize_t r = read(out.data() + got, n - got);
                if (r <= 0) return false;
                got += static_cast<size_t>(r);
            }
            return true;
        }
        bool pending() const { return ssl && SSL_pending(ssl) > 0; }
    };

    void record(std::string what) {
        std::lock_guard lock(m_mu);
        m_heads.push_back(std::move(what));
    }

    // socksHandshake answers a SOCKS5 greeting, login and CONNECT; returns the target port.
    int socksHandshake(Peer& peer) {
        std::string b;
        if (!peer.readExactly(b, 2) || !peer.readExactly(b, static_cast<unsigned char>(b[1])))
            return 0;
        if (b.find('\x02') == std::string::npos) {
            peer.write(std::string("\x05\xff", 2));
            return 0;
        }
        peer.write(std::string("\x05\x02", 2));
        std::string ver, user, password, n;
        if (!peer.readExactly(ver, 1) || !peer.readExactly(n, 1) ||
            !peer.readExactly(user, static_cast<unsigned char>(n[0])) || !peer.readExactly(n, 1) ||
            !peer.readExactly(password, static_cast<unsigned char>(n[0])))
            return 0;
        // Recorded before the answer: the client may finish as soon as it has it.
        if (m_refuse) {
            record(user + ":" + password);
            peer.write(std::string("\x01\x01", 2));
            return 0;
        }
        peer.write(std::string("\x01\x00", 2));
        std::string head, host, port;
        if (!peer.readExactly(head, 4)) return 0;
        if (head[3] == 3) {
            if (!peer.readExactly(n, 1) ||
                !peer.readExactly(host, static_cast<unsigned char>(n[0])))
                return 0;
        } else if (head[3] == 1) {
            std::string ip;
            if (!peer.readExactly(ip, 4)) return 0;
            host = std::to_string(static_cast<unsigned char>(ip[0])) + "." +
                   std::to_string(static_cast<unsigned char>(ip[1])) + "." +
                   std::to_string(static_cast<unsigned char>(ip[2])) + "." +
                   std::to_string(static_cast<unsigned char>(ip[3]));
        }
        if (!peer.readExactly(port, 2)) return 0;
        int p = static_cast<unsigned char>(port[0]) * 256 + static_cast<unsigned char>(port[1]);
        record(user + ":" + password + " " + host + ":" + std::to_string(p));
        peer.write(std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10));
        return p;
    }

    // connectHead answers an http CONNECT; returns the target port.
    int connectHead(Peer& peer) {
        std::string head;
        char ch;
        while (head.find("\r\n\r\n") == std::string::npos && peer.read(&ch, 1) == 1) head += ch;
        record(head);
        if (m_refuse) {
            peer.write("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
            return 0;
        }
        auto colon = head.find(':', 8);
        if (colon == std::string::npos) return 0;
        return std::atoi(head.c_str() + colon + 1);
    }

    // loop serves each client on a thread of its own: kubectl may keep one tunnel open while
    // it opens the next.
    void loop() {
        while (!m_stop) {
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) break;
            timeval limit{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            m_workers.emplace_back([this, fd] { serve(fd); });
        }
        for (auto& w : m_workers) w.join();
    }

    void serve(int fd) {
        Peer peer;
        peer.fd = fd;
        if (m_tls) {
            peer.ssl = SSL_new(m_tls);
            SSL_set_fd(peer.ssl, peer.fd);
            if (SSL_accept(peer.ssl) != 1) {
                SSL_free(peer.ssl);
                ::close(peer.fd);
                return;
            }
        }
        int port = m_socks ? socksHandshake(peer) : connectHead(peer);
        int up = -1;
        if (port > 0) {
            up = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(up);
                up = -1;
            }
        }
        if (up >= 0 && (m_socks || peer.write("HTTP/1.1 200 Connection established\r\n\r\n")))
            relay(peer, up);
        if (up >= 0) ::close(up);
        if (peer.ssl) SSL_free(peer.ssl);
        ::close(peer.fd);
    }

    void relay(Peer& peer, int up) {
        pollfd fds[2] = {{peer.fd, POLLIN, 0}, {up, POLLIN, 0}};
        char buf[16384];
        for (bool open = true; open && !m_stop;) {
            if (!peer.pending() && ::poll(fds, 2, 200) <= 0) continue;
            if (peer.pending() || (fds[0].revents & (POLLIN | POLLHUP))) {
                ssize_t n = peer.read(buf, sizeof buf);
                if (n <= 0 || ::write(up, buf, static_cast<size_t>(n)) != n) open = false;
            }
            if (open && (fds[1].revents & (POLLIN | POLLHUP))) {
                ssize_t n = ::read(up, buf, sizeof buf);
                if (n <= 0 || !peer.write(std::string(buf, static_cast<size_t>(n)))) open = false;
            }
            fds[0].revents = fds[1].revents = 0;
        }
    }

    bool m_refuse;
    bool m_socks;
    SSL_CTX* m_tls = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mu;
    std::vector<std::string> m_heads;
    std::vector<std::thread> m_workers;
    std::thread m_thread;
};

// writeVia writes a kubeconfig for the server through the proxy; extraCa joins the server's CA.
std::string writeVia(const fixtures::KubeApiServer& server, const fixtures::TempDir& dir,
                     const std::string& proxyURL, const std::string& extraCa = "") {
    std::string text =
        "apiVersion: v1\ncurrent-context: t\ncontexts:\n- name: t\n"
        "  context: {cluster: c, user: u}\nclusters:\n- name: c\n  cluster:\n"
        "    server: " +
        server.url() +
        "\n    certificate-authority-data: " + base::base64Encode(server.caPem() + extraCa) +
        "\n    proxy-url: \"" + proxyURL +
        "\"\nusers:\n- name: u\n  user:\n    client-certificate: " + server.clientCertFile() +
        "\n    client-key: " + server.clientKeyFile() + "\n";
    return dir.write("kubeconfig", text);
}

base::Result<Client> clientVia(const fixtures::KubeApiServer& server, const fixtures::TempDir& dir,
                               const std::string& proxyURL, const std::string& extraCa = "") {
    return Client::fromKubeconfig(writeVia(server, dir, proxyURL, extraCa));
}

TEST(ProxyTest, TunnelsTlsThroughConnect) {
    auto server = fixtures::KubeApiServer::start();
    ASSERT_NE(server, nullptr);
    ConnectProxy proxy(false);
    fixtures::TempDir dir;
    auto client =
        clientVia(*server, dir, "http://user:pw@127.0.0.1:" + std::to_string(proxy.port()));
    ASSERT_TRUE(client.ok()) << client.error().text();
    auto r = client->get(base::Context::background(), "/api");
    ASSERT_TRUE(r.ok()) << r.error().text();
    auto heads = proxy.heads();
    ASSERT_EQ(heads.size(), 1u);
    std::string target = "127.0.0.1:" + std::to_string(server->port());
    EXPECT_EQ(heads[0].rfind("CONNECT " + target + " HTTP/1.1\r\n", 0), 0u) << heads[0];
    EXPECT_NE(heads[0].find("Proxy-Authorization: Basic dXNlcjpwdw=="), std::string::npos)
        << heads[0];
}

TEST(ProxyTest, RefusalAndUnsupportedSchemesAreErrors) {
    auto server = fixtures::KubeApiServer::start();
    ASSERT_NE(server, nullptr);
    ConnectProxy proxy(true);
    fixtures::TempDir dir;
    auto client = clientVia(*server, dir, "http://127.0.0.1:" + std::to_string(proxy.port()));
    ASSERT_TRUE(client.ok()) << client.error().text();
    auto r = client->get(base::Context::background(), "/api");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text().find("proxyconnect tcp: proxy refused connection: 407"),
              std::string::npos)
        << r.error().text();
    EXPECT_TRUE(r.error().is(base::ErrorKind::Unavailable));

    auto ftp = clientVia(*server, dir, "ftp://127.0.0.1:1080");
    ASSERT_FALSE(ftp.ok());
    EXPECT_EQ(ftp.error().text(),
              "proxy-url \"ftp://127.0.0.1:1080\": unsupported scheme \"ftp\", "
              "must be http, https, or socks5");
}

// ProxyEnv sets the proxy variables of one case (unset when absent) and restores them.
class ProxyEnv final {
  public:
    using Vars = std::vector<std::pair<const char*, std::string>>;
    explicit ProxyEnv(const Vars& vars) {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        for (const auto& [name, value] : vars) ::setenv(name, value.c_str(), 1);
    }
    ~ProxyEnv() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

  private:
    static constexpr const char* kNames[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                             "http_proxy",  "NO_PROXY",    "no_proxy"};
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

// With HTTPS_PROXY in the environment kubectl reached the cluster and we failed on the name.
TEST(ProxyTest, EnvironmentProxiesUnlessNoProxyMatchesOrTheKubeconfigNamesOne) {
    auto server = fixtures::KubeApiServer::start();
    ASSERT_NE(server, nullptr);
    ConnectProxy proxy(false);
    ConnectProxy refusing(true);
    fixtures::TempDir dir;
    // Loopback servers never go through a proxy; the proxy relays this address to the server.
    const std::string port = std::to_string(server->port());
    const std::string via = "http://127.0.0.1:" + std::to_string(proxy.port());
    const std::string viaRefusing = "http://127.0.0.1:" + std::to_string(refusing.port());
    auto kubeconfig = [&](const std::string& proxyURL) {
        std::string text =
            "apiVersion: v1\ncurrent-context: t\ncontexts:\n- name: t\n"
            "  context: {cluster: c, user: u}\nclusters:\n- name: c\n  cluster:\n"
            "    server: https://10.255.255.1:" +
            port +
            "\n    tls-server-name: 127.0.0.1\n    certificate-authority: " + server->caFile() +
            (proxyURL.empty() ? "" : "\n    proxy-url: " + proxyURL) +
            "\nusers:\n- name: u\n  user:\n    client-certificate: " + server->clientCertFile() +
            "\n    client-key: " + server->clientKeyFile() + "\n";
        return dir.write("kubeconfig", text);
    };
    const struct {
        const char* name;
        ProxyEnv::Vars env;
        std::string proxyURL;
        bool throughProxy;
    } cases[] = {
        {"HTTPS_PROXY", {{"HTTPS_PROXY", via}}, "", true},
        {"https_proxy", {{"https_proxy", via}}, "", true},
        {"HTTP_PROXY is for http servers", {{"HTTP_PROXY", via}}, "", false},
        {"NO_PROXY range",
         {{"HTTPS_PROXY", via}, {"NO_PROXY", "example.com, 10.0.0.0/8"}},
         "",
         false},
        {"no_proxy address and port",
         {{"HTTPS_PROXY", via}, {"no_proxy", "10.255.255.1:" + port}},
         "",
         false},
        {"NO_PROXY of another port",
         {{"HTTPS_PROXY", via}, {"NO_PROXY", "10.255.255.1:1"}},
         "",
         true},
        {"proxy-url comes first", {{"HTTPS_PROXY", viaRefusing}}, via, true},
    };
    TimeLimits saved = timeLimits();
    TimeLimits quick = saved;
    quick.connect = std::chrono::milliseconds(300);  // the direct way leads nowhere
    setTimeLimits(quick);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnv env(c.env);
        const size_t before = proxy.heads().size();
        auto client = Client::fromKubeconfig(kubeconfig(c.proxyURL));
        ASSERT_TRUE(client.ok()) << client.error().text();
        auto r = client->get(base::Context::background(), "/api");
        if (c.throughProxy) {
            ASSERT_TRUE(r.ok()) << r.error().text();
            ASSERT_EQ(proxy.heads().size(), before + 1);
            EXPECT_EQ(proxy.heads().back().rfind("CONNECT 10.255.255.1:" + port + " HTTP/1.1", 0),
                      0u);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_NE(r.error().text().find("dial tcp 10.255.255.1:" + port + ": connect: "),
                      std::string::npos)
                << r.error().text();
            EXPECT_EQ(proxy.heads().size(), before);
        }
    }
    setTimeLimits(saved);
    EXPECT_TRUE(refusing.heads().empty());
}

TEST(ProxyTest, NoProxyForms) {
    const struct {
        const char* noProxy;
        const char* host;
        const char* port;
        bool bypass;
    } cases[] = {
        {"example.com", "example.com", "443", true},
        {"example.com", "api.example.com", "443", true},
        {"example.com", "badexample.com", "443", false},
        {".example.com", "example.com", "443", false},
        {".example.com", "api.example.com", "443", true},
        {"*.example.com", "api.example.com", "443", true},
        {"Example.COM:6443", "api.example.com", "6443", true},
        {"example.com:6443", "api.example.com", "443", false},
        {"10.0.0.0/8", "10.1.2.3", "443", true},
        {"10.0.0.0/8", "11.1.2.3", "443", false},
        {"10.0.0.0/8", "ten.example", "443", false},
        {"fd00::/8", "fd12::1", "443", true},
        {"10.1.2.3", "10.1.2.3", "6443", true},
        {"[fd12::1]:6443", "fd12::1", "6443", true},
        {"[fd12::1]:6443", "fd12::1", "443", false},
        {" other.org , example.com ", "example.com", "443", true},
        {"*", "anything", "1", true},
        {"", "example.com", "443", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.noProxy) + " / " + c.host + ":" + c.port);
        EXPECT_EQ(noProxyMatches(c.noProxy, c.host, c.port), c.bypass);
    }
}

// Proxy passwords went out percent-encoded, a user without a password without its ":", and a
// list or a text with blanks was taken for a host name.
TEST(ProxyTest, AddressesAsKubectlReadsThem) {
    const struct {
        const char* name;
        std::string raw;
        std::string scheme, host, port, auth;  // auth decoded; "-" for none
        std::string error = {};
    } cases[] = {
        {"escaped password", "http://bob:p%40ss%3A%2F%23@proxy:3128", "http", "proxy", "3128",
         "bob:p@ss:/#"},
        {"user without a password", "http://bob@proxy:3128", "http", "proxy", "3128", "bob:"},
        {"empty password", "http://bob:@proxy", "http", "proxy", "80", "bob:"},
        {"no scheme", "proxy.corp:8080", "http", "proxy.corp", "8080", "-"},
        {"https", "https://proxy", "https", "proxy", "443", "-"},
        {"socks5", "SOCKS5://[fd00::1]", "socks5", "fd00::1", "1080", "-"},
        {"a path is ignored", "http://proxy:1/x?y", "http", "proxy", "1", "-"},
        {"a list", "http://p:1,q:2", "", "", "", "", "invalid proxy address: invalid character"},
        {"blanks", "p q", "", "", "", "", "invalid proxy address: invalid character \" \""},
        {"a NUL byte", std::string("http://p\0q:1", 12), "", "", "", "",
         "invalid proxy address: invalid character"},
        {"a comma", "http://p,q:1", "", "", "", "",
         "invalid proxy address: invalid character \",\" in host name"},
        {"a bad escape", "http://bob:p%zz@proxy", "", "", "", "",
         "invalid proxy address: invalid URL escape"},
        {"no host", "http://bob:secret@:1", "", "", "", "", "invalid proxy address: no host"},
        {"a bad port", "http://proxy:x1", "", "", "", "", "invalid proxy address: invalid port"},
        {"another scheme", "ftp://proxy", "", "", "", "",
         "unsupported scheme \"ftp\", must be http, https, or socks5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = parseProxy(c.raw, "HTTPS_PROXY");
        if (!c.error.empty()) {
            ASSERT_FALSE(p.ok());
            EXPECT_EQ(p.error().text().rfind("HTTPS_PROXY \"", 0), 0u) << p.error().text();
            EXPECT_NE(p.error().text().find(c.error), std::string::npos) << p.error().text();
            EXPECT_EQ(p.error().text().find("secret"), std::string::npos) << p.error().text();
            continue;
        }
        ASSERT_TRUE(p.ok()) << p.error().text();
        EXPECT_EQ(p->scheme, c.scheme);
        EXPECT_EQ(p->host, c.host);
        EXPECT_EQ(p->port, c.port);
        EXPECT_EQ(c.auth == "-" ? "" : base::base64Encode(c.auth), p->auth);
    }
}

// kubectlVia runs `kubectl get --raw /api` on the kubeconfig; nullopt without kubectl.
std::optional<base::CombinedOutput> kubectlVia(const fixtures::TempDir& dir,
                                               const std::string& kubeconfig) {
    if (::access("/usr/bin/kubectl", X_OK) != 0) return std::nullopt;
    auto [ctx, cancel] = base::withTimeout(base::Context::background(), std::chrono::seconds(60));
    auto out =
        base::runCombined(ctx, "/usr/bin/kubectl",
                          {"--kubeconfig=" + kubeconfig, "--cache-dir=" + dir.file("kubectl-cache"),
                           "get", "--raw", "/api", "--request-timeout=20s"});
    cancel();
    return out;
}

// https:// and socks5:// proxies were refused; kubectl takes both.
TEST(ProxyTest, HttpsAndSocksProxiesAsKubectlUsesThem) {
    auto server = fixtures::KubeApiServer::start();
    ASSERT_NE(server, nullptr);
    auto ca = fixtures::TestCA::create("proxy ca");
    ASSERT_TRUE(ca.ok()) << ca.error().text();
    fixtures::CertOptions named;
    named.commonName = "proxy";
    named.ipAddresses = {"127.0.0.1"};
    named.serverAuth = true;
    auto proxyCert = ca->issue(named);
    ASSERT_TRUE(proxyCert.ok()) << proxyCert.error().text();
    auto stranger = fixtures::selfSigned(named);
    ASSERT_TRUE(stranger.ok()) << stranger.error().text();
    ConnectProxy https(false, &*proxyCert);
    ConnectProxy untrusted(false, &*stranger);
    ConnectProxy socks(false, nullptr, true);
    ConnectProxy refusingSocks(true, nullptr, true);
    ConnectProxy plain(false);
    fixtures::TempDir dir;
    const std::string target = "127.0.0.1:" + std::to_string(server->port());
    const std::string login = "bob:p%40ss%3A%2F";
    const struct {
        const char* name;
        ConnectProxy& proxy;
        std::string url;
        std::string head;        // what the proxy saw: part of the CONNECT head, or the SOCKS5 ask
        std::string error = {};  // "" = the request goes through
    } cases[] = {
        {"https", https, "https://" + login + "@127.0.0.1:" + std::to_string(https.port()),
         "Proxy-Authorization: Basic " + base::base64Encode("bob:p@ss:/")},
        {"https with a certificate not trusted", untrusted,
         "https://127.0.0.1:" + std::to_string(untrusted.port()), "",
         "proxyconnect tcp: tls: failed to verify certificate"},
        {"socks5", socks, "socks5://" + login + "@127.0.0.1:" + std::to_string(socks.port()),
         "bob:p@ss:/ " + target},
        {"socks5 with an escaped user name", socks,
         "socks5://b%40b:pw@127.0.0.1:" + std::to_string(socks.port()), "b@b:pw " + target},
        {"http with an escaped user name", plain,
         "http://b%40b:pw@127.0.0.1:" + std::to_string(plain.port()),
         "Proxy-Authorization: Basic " + base::base64Encode("b@b:pw")},
        {"socks5 refusing the password", refusingSocks,
         "socks5://bob:wrong@127.0.0.1:" + std::to_string(refusingSocks.port()), "bob:wrong",
         "socks connect tcp 127.0.0.1:" + std::to_string(refusingSocks.port()) + "->" + target +
             ": username/password authentication failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = c.proxy.heads().size();
        // The client, and so its tunnel, goes before kubectl asks the one-tunnel proxy.
        auto r = [&]() -> base::Result<Response> {
            auto client = clientVia(*server, dir, c.url, ca->certPem());
            if (!client) return client.error();
            return client->get(base::Context::background(), "/api");
        }();
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error().text();
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
            EXPECT_TRUE(r.error().is(base::ErrorKind::Unavailable)) << r.error().text();
        }
        auto heads = c.proxy.heads();
        if (!c.head.empty()) {
            ASSERT_EQ(heads.size(), before + 1);
            EXPECT_NE(heads.back().find(c.head), std::string::npos) << heads.back();
        }

        auto theirs = kubectlVia(dir, writeVia(*server, dir, c.url, ca->certPem()));
        if (!theirs) continue;
        EXPECT_EQ(theirs->error.has_value(), !c.error.empty()) << theirs->output;
        if (!c.head.empty()) {
            auto after = c.proxy.heads();
            ASSERT_GT(after.size(), heads.size()) << "kubectl did not use the proxy";
            EXPECT_NE(after.back().find(c.head), std::string::npos) << after.back();
        }
    }
}

}  // namespace
}  // namespace kubeclient
