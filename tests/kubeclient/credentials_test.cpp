// Credentials on the wire: none goes to a plain http server, and its refusal says why; the
// kubeconfig user's impersonation and the credential that wins over a plugin or a provider.
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/fake_programs.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/loopback.h"
#include "kubeclient/discovery.h"
#include "kubeclient/exec.h"
#include "kubeclient/rest.h"
#include "kubeclient/server_fixture.h"

namespace kubeclient {
namespace {

using ::testing::HasSubstr;

// Refuser is a plain http server that answers every request 401 and keeps the request heads.
class Refuser final {
  public:
    Refuser() {
        m_listen = fixtures::listenLoopback(m_port);
        m_thread = std::thread([this] {
            for (;;) {
                int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd < 0) return;
                std::string head;
                char ch;
                while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &ch, 1) == 1)
                    head += ch;
                {
                    std::lock_guard lock(m_mu);
                    m_heads.push_back(head);
                }
                const std::string body = R"({"kind":"Status","apiVersion":"v1","status":"Failure",)"
                                         R"("message":"Unauthorized","reason":"Unauthorized",)"
                                         R"("code":401})";
                const std::string answer =
                    "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n"
                    "Connection: close\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
                (void)!::write(fd, answer.data(), answer.size());
                ::close(fd);
            }
        });
    }
    ~Refuser() {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::vector<std::string> heads() {
        std::lock_guard lock(m_mu);
        return m_heads;
    }

  private:
    int m_listen = -1;
    int m_port = 0;
    std::mutex m_mu;
    std::vector<std::string> m_heads;
    std::thread m_thread;
};

TEST(CredentialsTest, NoneGoesToAPlainHttpServerAndItsRefusalSaysWhy) {
    Refuser server;
    RestConfig token;
    token.bearerToken = "secret-token";
    RestConfig basic;
    basic.username = "bob";
    basic.password = "secret-pw";
    RestConfig cert;  // only TLS can present it: the refusal is explained as for the others
    cert.certData = "CERT";
    cert.keyData = "KEY";
    RestConfig none;
    const struct {
        const char* name;
        RestConfig cfg;
        bool withheld;
    } cases[] = {
        {"token", token, true},
        {"basic", basic, true},
        {"client certificate", cert, true},
        {"no credential", none, false},
    };
    const std::string because = ": credentials are not sent over plain http to " + server.url();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestConfig cfg = c.cfg;
        cfg.host = server.url();
        auto client = Client::create(cfg);
        ASSERT_TRUE(client.ok()) << client.error().text();
        const size_t before = server.heads().size();
        // The text is the same whichever reader meets the refusal.
        const auto ctx = base::Context::background();
        auto whole = client->get(ctx, "/api/v1/pods");
        auto parsed = client->getJson(ctx, "/api/v1/pods");
        auto groups = DiscoveryClient(*client).serverGroups(ctx);
        auto ran = exec(*client, ctx, "default", "web-1", "", {"true"});
        ASSERT_FALSE(whole.ok());
        ASSERT_FALSE(parsed.ok());
        ASSERT_FALSE(groups.ok());
        ASSERT_FALSE(ran.ok());
        for (const auto* e : {&whole.error(), &parsed.error(), &groups.error(), &ran.error()}) {
            EXPECT_EQ(e->text(), "You must be logged in to the server (Unauthorized)" +
                                     std::string(c.withheld ? because : ""));
            EXPECT_TRUE(e->is(base::ErrorKind::Unauthorized));
        }
        const auto heads = server.heads();
        ASSERT_GE(heads.size(), before + 5);
        for (size_t i = before; i < heads.size(); ++i) {
            EXPECT_THAT(heads[i], ::testing::Not(HasSubstr("Authorization")));
            EXPECT_THAT(heads[i], ::testing::Not(HasSubstr("secret")));
        }
    }
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// KubeconfigUserTest reaches the test server as a kubeconfig user made of a case's lines.
class KubeconfigUserTest : public ServerTest {
  protected:
    // clientAs loads a kubeconfig whose current user has userLines and creates its client.
    base::Result<Client> clientAs(const std::string& userLines) {
        return Client::fromKubeconfig(
            dir.write("user-kubeconfig",
                      "apiVersion: v1\nkind: Config\ncurrent-context: t\ncontexts:\n- name: t\n"
                      "  context: {cluster: c, user: u}\nclusters:\n- name: c\n  cluster:\n"
                      "    server: " +
                          server->url() + "\n    certificate-authority: " + server->caFile() +
                          "\nusers:\n- name: u\n  user:\n" + userLines));
    }

    // listIdentity returns the identity headers of the last pod list the server saw.
    Headers listIdentity() const {
        Headers found;
        for (const auto& r : server->requests())
            if (r.target.rfind("/api/v1/namespaces/default/pods", 0) == 0)
                found = fixtures::identityHeaders(r.headerList);
        return found;
    }

    std::string token() const { return "    token: " + server->token() + "\n"; }
    std::string cert() const {
        return "    client-certificate: " + server->clientCertFile() +
               "\n    client-key: " + server->clientKeyFile() + "\n";
    }
};

// The user's as, as-uid, as-groups and as-user-extra go out as kubectl sends them: one line per
// group and per extra value, the extra key percent-encoded into the header name.
TEST_F(KubeconfigUserTest, ImpersonationGoesOutAsKubectlSendsIt) {
    const Headers bearer = {{"authorization", "Bearer " + server->token()}};
    const struct {
        const char* name;
        std::string user;
        Headers want;
    } cases[] = {
        {"no impersonation", token(), bearer},
        {"a user alone",
         token() + "    as: bob\n",
         {{"authorization", "Bearer " + server->token()}, {"impersonate-user", "bob"}}},
        {"user, uid, groups and extras", token() + fixtures::kFullImpersonation,
         fixtures::fullImpersonationHeaders(server->token())},
        {"beside a client certificate",
         cert() + "    as: bob\n    as-groups: [devs]\n",
         {{"impersonate-group", "devs"}, {"impersonate-user", "bob"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = clientAs(c.user);
        ASSERT_TRUE(client.ok()) << client.error().text();
        server->clearRequests();
        auto list = client->get(ctx, "/api/v1/namespaces/default/pods");
        ASSERT_TRUE(list.ok()) << list.error().text();
        EXPECT_EQ(listIdentity(), c.want);
    }
}

// A token, a token file, a user name or a client certificate beside an exec plugin or an auth
// provider is what goes out, as kubectl sends it: the plugin never runs, and the provider,
// which only kubectl could ask, does not refuse the file.
TEST_F(KubeconfigUserTest, AStaticCredentialLeavesThePluginAndTheProviderUnasked) {
    fixtures::FakePrograms fakes;
    // Its token is the server's: a run is seen by its record, not by a refusal.
    fakes.install("credential-plugin", {.out = R"({"apiVersion":"client.authentication.k8s.io/v1",)"
                                               R"("kind":"ExecCredential","status":{"token":")" +
                                               server->token() + R"("}})"});
    // Each row's plugin has arguments of its own: a credential cached from another row's run
    // would hide a run.
    const auto exec = [&](const std::string& row) {
        return "    exec:\n      apiVersion: client.authentication.k8s.io/v1\n"
               "      interactiveMode: Never\n      command: " +
               fakes.dir() + "/credential-plugin\n      args: [" + row + "]\n";
    };
    const std::string oidc =
        "    auth-provider:\n      name: oidc\n      config:\n"
        "        idp-issuer-url: https://127.0.0.1:1\n        client-id: tavelund\n"
        "        id-token: provider-token\n";
    const std::string tokenFile = "    tokenFile: " + dir.write("token", server->token()) + "\n";
    const Headers bearer = {{"authorization", "Bearer " + server->token()}};
    const struct {
        const char* name;
        std::string user;
        std::string error;  // "" = the list succeeds
        Headers want;
        bool pluginRuns;
    } cases[] = {
        {"the plugin alone", exec("alone"), "", bearer, true},
        {"a token beside the plugin", token() + exec("token"), "", bearer, false},
        {"a token file beside the plugin", tokenFile + exec("token-file"), "", bearer, false},
        // The server knows no basic user: the name is sent and refused, not the plugin's token.
        {"a user name beside the plugin",
         "    username: bob\n" + exec("user-name"),
         "You must be logged in to the server (Unauthorized)",
         {},
         false},
        {"a client certificate beside the plugin", cert() + exec("certificate"), "", {}, false},
        {"a token beside an auth provider", token() + oidc, "", bearer, false},
        {"a client certificate beside an auth provider", cert() + oidc, "", {}, false},
        {"an auth provider alone",
         oidc,
         ": auth provider \"oidc\" is not supported; use an exec credential plugin",
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.clearCalls("credential-plugin");
        server->clearRequests();
        auto client = clientAs(c.user);
        auto list = client ? client->get(ctx, "/api/v1/namespaces/default/pods")
                           : base::Result<Response>(client.error());
        if (c.error.empty()) {
            ASSERT_TRUE(list.ok()) << list.error().text();
            EXPECT_EQ(listIdentity(), c.want);
        } else {
            ASSERT_FALSE(list.ok());
            EXPECT_THAT(list.error().text(), HasSubstr(c.error));
        }
        EXPECT_EQ(fakes.calls("credential-plugin").size(), c.pluginRuns ? 1u : 0u);
    }
}

}  // namespace
}  // namespace kubeclient
