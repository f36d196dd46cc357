// Credentials on the wire: none goes to a plain http server, and its refusal says why.
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/loopback.h"
#include "kubeclient/rest.h"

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
        auto whole = client->get(base::Context::background(), "/api/v1/pods");
        auto parsed = client->getJson(base::Context::background(), "/api/v1/pods");
        ASSERT_FALSE(whole.ok());
        ASSERT_FALSE(parsed.ok());
        for (const auto* e : {&whole.error(), &parsed.error()}) {
            EXPECT_EQ(e->text(), "You must be logged in to the server (Unauthorized)" +
                                     std::string(c.withheld ? because : ""));
            EXPECT_TRUE(e->is(base::ErrorKind::Unauthorized));
        }
        const auto heads = server.heads();
        ASSERT_EQ(heads.size(), before + 2);
        for (size_t i = before; i < heads.size(); ++i) {
            EXPECT_THAT(heads[i], ::testing::Not(HasSubstr("Authorization")));
            EXPECT_THAT(heads[i], ::testing::Not(HasSubstr("secret")));
        }
    }
}

}  // namespace
}  // namespace kubeclient
