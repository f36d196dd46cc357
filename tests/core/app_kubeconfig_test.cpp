// Kubeconfig users as the App reaches their clusters, beside kubectl on the same files: which
// credential goes out, impersonation, plain http, exec plugin input and refused files.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "base/json.h"
#include "base/process.h"
#include "core/app.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/loopback.h"
#include "fixtures/tempdir.h"
#include "kube/clientgo_service.h"

namespace {

using ::testing::HasSubstr;
using Headers = std::vector<std::pair<std::string, std::string>>;

const char* kKubectl = "/usr/bin/kubectl";

// PlainServer is an http server on loopback that refuses every request with 401 and records the
// headers it was sent.
class PlainServer final {
  public:
    PlainServer() {
        m_listen = fixtures::listenLoopback(m_port);
        m_thread = std::thread([this] { loop(); });
    }
    ~PlainServer() {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::vector<Headers> requests() {
        std::lock_guard lock(m_mu);
        return m_requests;
    }
    void clear() {
        std::lock_guard lock(m_mu);
        m_requests.clear();
    }

  private:
    void loop() {
        for (;;) {
            int c = ::accept(m_listen, nullptr, nullptr);
            if (c < 0) return;
            std::string head;
            char ch;
            while (head.find("\r\n\r\n") == std::string::npos && ::read(c, &ch, 1) == 1) head += ch;
            Headers h;
            size_t pos = head.find("\r\n");
            while (pos != std::string::npos && pos + 2 < head.size()) {
                size_t end = head.find("\r\n", pos + 2);
                std::string line = head.substr(pos + 2, end - pos - 2);
                pos = end;
                auto colon = line.find(':');
                if (colon == std::string::npos) continue;
                std::string name = line.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(), ::tolower);
                h.emplace_back(name, line.substr(colon + 2));
            }
            {
                std::lock_guard lock(m_mu);
                m_requests.push_back(std::move(h));
            }
            const std::string body =
                R"({"kind":"Status","apiVersion":"v1","status":"Failure","message":"Unauthorized","reason":"Unauthorized","code":401})";
            const std::string answer =
                "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nConnection: "
                "close\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            (void)!::write(c, answer.data(), answer.size());
            ::close(c);
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::mutex m_mu;
    std::vector<Headers> m_requests;
    std::thread m_thread;
};

class AppKubeconfig : public ::testing::Test {
  protected:
    void SetUp() override {
        server = fixtures::KubeApiServer::start();
        ASSERT_NE(server, nullptr);
        plugin = dir.write("plugin.sh",
                           "#!/bin/sh\nprintf '%s' \"$KUBERNETES_EXEC_INFO\" > \"$MARK\"\n"
                           "echo '{\"apiVersion\":\"client.authentication.k8s.io/v1\","
                           "\"kind\":\"ExecCredential\",\"status\":{\"token\":\"" +
                               server->token() + "\"}}'\n");
        ::chmod(plugin.c_str(), 0755);
        kubeconfig = dir.file("kubeconfig");
        app.Kube = kube::NewClientGoService(
            [this](const base::Context&) -> base::Result<std::vector<kube::ClusterProfile>> {
                return std::vector<kube::ClusterProfile>{{"c1", "Test", kubeconfig}};
            });
        app.SetActiveCluster("c1");
    }

    // write writes the kubeconfig of one cluster (with its extra lines) and user "u".
    void write(const std::string& server_, const std::string& clusterExtra, const std::string& user,
               const std::string& moreUsers = "") {
        dir.write("kubeconfig",
                  "apiVersion: v1\nkind: Config\ncurrent-context: t\ncontexts:\n- name: t\n"
                  "  context: {cluster: c, user: u, namespace: default}\nclusters:\n- name: c\n"
                  "  cluster:\n    server: " +
                      server_ + "\n" + clusterExtra + "users:\n- name: u\n  user:\n" + user +
                      moreUsers);
    }

    // kubectl lists the pods as kubectl does on the same file; nullopt without kubectl.
    std::optional<base::CombinedOutput> kubectl() {
        if (::access(kKubectl, X_OK) != 0) return std::nullopt;
        auto [kctx, cancel] = base::withTimeout(ctx, std::chrono::seconds(60));
        auto out = base::runCombined(
            kctx, kKubectl,
            {"--kubeconfig=" + kubeconfig, "--cache-dir=" + dir.file("kubectl-cache"), "get",
             "pods", "-n", "default", "--request-timeout=20s"});
        cancel();
        return out;
    }

    // takeMark returns what the plugin was given, or "" when it did not run.
    std::string takeMark() {
        auto text = base::readFile(dir.file("mark"));
        ::unlink(dir.file("mark").c_str());
        return text ? *text : "";
    }

    // listIdentity returns the identity headers of the last pod list the server saw.
    Headers listIdentity() {
        Headers found;
        for (const auto& r : server->requests())
            if (r.method == "GET" && r.target.rfind("/api/v1/namespaces/default/pods", 0) == 0)
                found = fixtures::identityHeaders(r.headerList);
        return found;
    }

    fixtures::TempDir dir;
    std::unique_ptr<fixtures::KubeApiServer> server;
    std::string plugin, kubeconfig;
    core::App app{core::Config{"/nonexistent"}};
    base::Context ctx = base::Context::background();
};

TEST_F(AppKubeconfig, UsersAsKubectlSendsThem) {
    PlainServer plain;
    const std::string tls = server->url();
    const std::string ca = "    certificate-authority: " + server->caFile() + "\n";
    const std::string token = "    token: " + server->token() + "\n";
    const std::string exec =
        "    exec:\n      apiVersion: client.authentication.k8s.io/v1\n"
        "      interactiveMode: Never\n      command: " +
        plugin + "\n      env: [{name: MARK, value: " + dir.file("mark") + "}]\n";
    const std::string impersonate = fixtures::kFullImpersonation;
    const std::string cert = "    client-certificate: " + server->clientCertFile() +
                             "\n    client-key: " + server->clientKeyFile() + "\n";
    // An unexpired token the provider would send (kubectl does not check its signature).
    const std::string idToken =
        "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9."
        "eyJpc3MiOiJodHRwczovLzEyNy4wLjAuMToxIiwiZXhwIjo0MTAyNDQ0ODAwfQ.c2ln";
    const std::string oidc =
        "    auth-provider:\n      name: oidc\n      config:\n"
        "        idp-issuer-url: https://127.0.0.1:1\n        client-id: tavelund\n"
        "        id-token: " +
        idToken + "\n";
    const Headers bearer = {{"authorization", "Bearer " + server->token()}};
    const struct {
        const char* name;
        std::string server;
        std::string clusterExtra;
        std::string user;
        std::string moreUsers;
        std::string error;         // "" = the list succeeds
        bool refusedFile = false;  // the kubeconfig itself is refused
        Headers want = {};         // identity headers of the list
        bool pluginRuns = false;
        std::optional<Headers> kubectlWant = std::nullopt;  // kubectl's, where they differ
    } cases[] = {
        {"token", tls, ca, token, "", "", false, bearer},
        {"impersonation", tls, ca, token + impersonate, "", "", false,
         fixtures::fullImpersonationHeaders(server->token())},
        {"groups without a user", tls, ca, token + "    as-groups: [devs]\n", "",
         "requesting uid, groups or user-extra for u without impersonating a user", true},
        {"token wins over the plugin", tls, ca, token + exec, "", "", false, bearer},
        {"client certificate wins over the plugin", tls, ca, cert + exec, "", "", false, {}},
        // kubectl sends the token and leaves the provider beside it unasked.
        {"token wins over an auth provider", tls, ca, token + oidc, "", "", false, bearer},
        // kubectl asks the provider beside a certificate too and sends its token (failing when
        // the token is no JWT); the certificate is who the server sees either way.
        {"client certificate wins over an auth provider",
         tls,
         ca,
         cert + oidc,
         "",
         "",
         false,
         {},
         false,
         Headers{{"authorization", "Bearer " + idToken}}},
        {"user name wins over the plugin", tls, ca, "    username: bob\n" + exec, "",
         "You must be logged in to the server (Unauthorized)"},
        {"a password alone leaves the plugin", tls, ca, "    password: pw\n" + exec, "", "", false,
         bearer, true},
        {"plugin gets the cluster", tls,
         ca + "    tls-server-name: 127.0.0.1\n    extensions:\n"
              "    - name: client.authentication.k8s.io/exec\n"
              "      extension: {audience: api, nested: {list: [1, 2]}}\n"
              "    - name: other\n      extension: {x: 1}\n",
         exec + "      provideClusterInfo: true\n", "", "", false, bearer, true},
        {"wrong token", tls, ca, "    token: wrong\n", "",
         "You must be logged in to the server (Unauthorized)"},
        {"duplicate user", tls, ca, token, "- name: u\n  user:\n    token: other\n",
         "duplicate name \"u\" in list", true},
        {"plain http gets no credentials", plain.url(), "", token + impersonate, "",
         "You must be logged in to the server (Unauthorized): credentials are not sent over "
         "plain http to " +
             plain.url()},
        {"plain http presents no client certificate", plain.url(), "", cert, "",
         "You must be logged in to the server (Unauthorized): credentials are not sent over "
         "plain http to " +
             plain.url()},
        {"plain http runs no plugin", plain.url(), "", exec, "",
         "You must be logged in to the server (Unauthorized): credentials are not sent over "
         "plain http to " +
             plain.url()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.server, c.clusterExtra, c.user, c.moreUsers);
        takeMark();
        server->clearRequests();
        plain.clear();

        // A refused file leaves the list to the in-memory service; apply names the reason.
        auto ours = c.refusedFile ? base::Result<std::vector<std::string>>(
                                        app.KubeApply(ctx, "kind: ConfigMap").error())
                                  : app.KubeList(ctx, "pods:default");
        if (c.error.empty()) {
            ASSERT_TRUE(ours.ok()) << ours.error().text();
            EXPECT_THAT(*ours, ::testing::Contains("web-1"));
            EXPECT_EQ(listIdentity(), c.want);
        } else {
            ASSERT_FALSE(ours.ok());
            EXPECT_THAT(ours.error().text(), HasSubstr(c.error));
            EXPECT_THAT(ours.error().text(), ::testing::Not(HasSubstr(server->token())));
        }
        const Headers oursHeaders = c.server == tls ? listIdentity()
                                    : plain.requests().empty()
                                        ? Headers{}
                                        : fixtures::identityHeaders(plain.requests().front());
        const std::string oursPlugin = takeMark();
        EXPECT_EQ(!oursPlugin.empty(), c.pluginRuns);
        if (c.server != tls) {
            const auto sent = plain.requests();
            ASSERT_FALSE(sent.empty());
            for (const auto& h : sent.front())
                EXPECT_NE(h.first, "authorization") << "a credential went out in clear text";
        }

        server->clearRequests();
        plain.clear();
        auto theirs = kubectl();
        if (!theirs) continue;
        if (c.error.empty()) {
            EXPECT_FALSE(theirs->error.has_value()) << theirs->output;
            EXPECT_EQ(listIdentity(), c.kubectlWant.value_or(oursHeaders))
                << "kubectl sent other identity headers";
        } else {
            EXPECT_TRUE(theirs->error.has_value());
            // kubectl says the same; on plain http it words the refusal of discovery, not
            // of the list, and gives no reason.
            const std::string loggedIn = "You must be logged in to the server";
            const std::string common = c.error.rfind(loggedIn, 0) == 0 ? loggedIn : c.error;
            EXPECT_THAT(theirs->output, HasSubstr(common));
            if (c.server != tls && !plain.requests().empty()) {
                EXPECT_EQ(fixtures::identityHeaders(plain.requests().front()), oursHeaders);
            }
        }
        const std::string theirsPlugin = takeMark();
        EXPECT_EQ(!theirsPlugin.empty(), c.pluginRuns) << "kubectl ran the plugin otherwise";
        if (c.pluginRuns && !theirsPlugin.empty()) {
            auto a = base::parseJson(oursPlugin), b = base::parseJson(theirsPlugin);
            ASSERT_TRUE(a.ok() && b.ok()) << oursPlugin << "\n" << theirsPlugin;
            EXPECT_EQ(*a, *b) << "the plugin's input differs from kubectl's";
        }
    }
}

// Logs and exec went out without the impersonation headers the lists carried.
TEST_F(AppKubeconfig, StreamsAndExecImpersonateToo) {
    write(server->url(), "    certificate-authority: " + server->caFile() + "\n",
          "    token: " + server->token() + "\n    as: bob\n    as-groups: [devs]\n");
    server->setPodLog("default", "web-1", "web", "a\nb\n");
    server->clearRequests();
    auto logs = app.KubePodLogs(ctx, "default", "web-1", 10);
    ASSERT_TRUE(logs.ok()) << logs.error().text();
    auto out = app.KubePodExec(ctx, "default", "web-1", {"ls"});
    ASSERT_TRUE(out.ok()) << out.error().text();
    // A followed log: the server ends it once it is open.
    std::thread closer([&] {
        if (server->waitForLogFollowers("default", "web-1", 1, std::chrono::seconds(30)))
            server->closePodLog("default", "web-1", "web");
    });
    auto streamed =
        app.KubePodLogsStream(ctx, "default", "web-1", "web", [](const std::string&) {});
    closer.join();
    ASSERT_TRUE(streamed.ok()) << streamed.error().text();
    size_t checked = 0;
    for (const auto& r : server->requests()) {
        if (r.target.find("/log") == std::string::npos &&
            r.target.find("/exec") == std::string::npos)
            continue;
        SCOPED_TRACE(r.target);
        ++checked;
        EXPECT_EQ(fixtures::identityHeaders(r.headerList),
                  (Headers{{"authorization", "Bearer " + server->token()},
                           {"impersonate-group", "devs"},
                           {"impersonate-user", "bob"}}));
    }
    EXPECT_EQ(checked, 3u);
}

}  // namespace

namespace {

// AcceptCounter listens on loopback and counts the connections it was asked for, closing each.
class AcceptCounter final {
  public:
    AcceptCounter() {
        m_listen = fixtures::listenLoopback(m_port);
        m_thread = std::thread([this] {
            for (;;) {
                int c = ::accept(m_listen, nullptr, nullptr);
                if (c < 0) return;
                ++m_accepted;
                ::close(c);
            }
        });
    }
    ~AcceptCounter() {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    int port() const { return m_port; }
    int accepted() const { return m_accepted.load(); }

  private:
    int m_listen = -1;
    int m_port = 0;
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

// A kubeconfig value that would end its header, or a port that does not exist, is refused before
// anything is sent to the server or the proxy, whichever way the server is reached.
TEST_F(AppKubeconfig, HeaderValuesAndPortsAreRefusedBeforeAnyByte) {
    AcceptCounter proxy;
    const std::string ca = "    certificate-authority: " + server->caFile() + "\n";
    const std::string token = "    token: " + server->token() + "\n";
    const std::string injected = "    as: \"bob\\r\\nImpersonate-Group: system:masters\"\n";
    const std::string at = "127.0.0.1:" + std::to_string(proxy.port());
    const struct {
        const char* via;
        std::string proxyLine;
    } routes[] = {
        {"direct", ""},
        {"http CONNECT proxy", "    proxy-url: http://" + at + "\n"},
        {"socks5 proxy", "    proxy-url: socks5://" + at + "\n"},
    };
    const struct {
        const char* name;
        std::string server;
        std::string user;
        std::string error;
        bool refusedFile;  // the kubeconfig itself is refused
    } cases[] = {
        {"CRLF in as", server->url(), token + injected, "user \"u\": as holds a control character",
         true},
        {"a 20-digit port", "https://127.0.0.1:99999999999999999999", token,
         "server \"https://127.0.0.1:99999999999999999999\": invalid port", false},
        {"port 70000", "https://127.0.0.1:70000", token,
         "server \"https://127.0.0.1:70000\": invalid port", false},
    };
    for (const auto& route : routes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + route.via);
            write(c.server, ca + route.proxyLine, c.user);
            server->clearRequests();
            const size_t before = server->connectionsAccepted();
            // A refused file leaves the list to the in-memory service; apply names the reason.
            auto r = c.refusedFile ? base::Result<std::vector<std::string>>(
                                         app.KubeApply(ctx, "kind: ConfigMap").error())
                                   : app.KubeList(ctx, "pods:default");
            ASSERT_FALSE(r.ok());
            EXPECT_THAT(r.error().text(), HasSubstr(c.error));
            EXPECT_EQ(server->connectionsAccepted(), before);
            EXPECT_EQ(proxy.accepted(), 0);
        }
    }
    // A proxy port that does not exist is refused the same way.
    for (const std::string port : {"70000", "99999999999999999999"}) {
        for (const std::string scheme : {"http", "socks5"}) {
            SCOPED_TRACE(scheme + " proxy port " + port);
            write(server->url(), ca + "    proxy-url: " + scheme + "://127.0.0.1:" + port + "\n",
                  token);
            auto r = app.KubeList(ctx, "pods:default");
            ASSERT_FALSE(r.ok());
            EXPECT_THAT(r.error().text(), HasSubstr("invalid proxy address: invalid port"));
        }
    }
}

}  // namespace
