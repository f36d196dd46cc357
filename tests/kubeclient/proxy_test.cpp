// Requests through an http CONNECT proxy named by the kubeconfig's proxy-url.
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/process.h"
#include "fixtures/connect_proxy.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "fixtures/test_certs.h"
#include "kubeclient/proxy.h"
#include "kubeclient/rest.h"

namespace kubeclient {
namespace {

using fixtures::ConnectProxy;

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
