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

#include <gtest/gtest.h>

#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kubeclient/proxy.h"
#include "kubeclient/rest.h"

namespace kubeclient {
namespace {

// ConnectProxy is a one-thread CONNECT proxy that relays one tunnel at a time and records the
// request heads it saw; with refuse set it answers 407.
class ConnectProxy {
  public:
    explicit ConnectProxy(bool refuse) : m_refuse(refuse) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { loop(); });
    }
    ~ConnectProxy() {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    int port() const { return m_port; }
    std::vector<std::string> heads() {
        std::lock_guard lock(m_mu);
        return m_heads;
    }

  private:
    void loop() {
        while (!m_stop) {
            int c = ::accept(m_listen, nullptr, nullptr);
            if (c < 0) return;
            std::string head;
            char ch;
            while (head.find("\r\n\r\n") == std::string::npos && ::read(c, &ch, 1) == 1) head += ch;
            {
                std::lock_guard lock(m_mu);
                m_heads.push_back(head);
            }
            if (m_refuse) {
                std::string no =
                    "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n";
                (void)!::write(c, no.data(), no.size());
                ::close(c);
                continue;
            }
            auto colon = head.find(':', 8);
            int port = std::atoi(head.c_str() + colon + 1);
            int up = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(c);
                ::close(up);
                continue;
            }
            std::string yes = "HTTP/1.1 200 Connection established\r\n\r\n";
            (void)!::write(c, yes.data(), yes.size());
            pollfd fds[2] = {{c, POLLIN, 0}, {up, POLLIN, 0}};
            char buf[16384];
            for (bool open = true; open && !m_stop;) {
                if (::poll(fds, 2, 200) <= 0) continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                    ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                    if (n <= 0 || ::write(fds[1 - i].fd, buf, static_cast<size_t>(n)) != n)
                        open = false;
                }
            }
            ::close(c);
            ::close(up);
        }
    }

    bool m_refuse;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mu;
    std::vector<std::string> m_heads;
    std::thread m_thread;
};

base::Result<Client> clientVia(const fixtures::KubeApiServer& server, const fixtures::TempDir& dir,
                               const std::string& proxyURL) {
    std::string text =
        "apiVersion: v1\ncurrent-context: t\ncontexts:\n- name: t\n"
        "  context: {cluster: c, user: u}\nclusters:\n- name: c\n  cluster:\n"
        "    server: " +
        server.url() + "\n    certificate-authority: " + server.caFile() +
        "\n    proxy-url: " + proxyURL +
        "\nusers:\n- name: u\n  user:\n    client-certificate: " + server.clientCertFile() +
        "\n    client-key: " + server.clientKeyFile() + "\n";
    return Client::fromKubeconfig(dir.write("kubeconfig", text));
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

    auto socks = clientVia(*server, dir, "socks5://127.0.0.1:1080");
    ASSERT_FALSE(socks.ok());
    EXPECT_NE(socks.error().text().find("scheme socks5 is not supported"), std::string::npos)
        << socks.error().text();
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

}  // namespace
}  // namespace kubeclient
