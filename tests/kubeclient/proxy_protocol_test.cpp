// What the proxies answer, checked byte by byte: SOCKS5 replies by RFC 1928/1929, ports, and an
// http server reached through an http proxy as Go's client reaches it.
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base64.h"
#include "fixtures/loopback.h"
#include "kubeclient/rest.h"

namespace kubeclient {
namespace {

using ::testing::HasSubstr;

// ScriptedPeer accepts connections one at a time and answers each with script(fd), recording
// the bytes it read.
class ScriptedPeer final {
  public:
    using Script = std::function<void(ScriptedPeer& peer, int fd)>;
    // The socket is listening before the thread starts, so a client may connect as soon as the
    // constructor returns, even if accept has not been reached yet.
    explicit ScriptedPeer(Script script) : m_script(std::move(script)) {
        m_listen = fixtures::listenLoopback(m_port);
        m_thread = std::thread([this] {
            for (;;) {
                int fd = ::accept(m_listen, nullptr, nullptr);
                // The destructor's shutdown makes accept fail, which is how the loop ends.
                if (fd < 0) return;
                // A client that sends less than the script expects would block the read for good,
                // and the destructor's join with it. After five seconds without data the read
                // fails instead.
                timeval limit{5, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                // Runs on the peer's thread, so the next connection waits until it returns. The
                // descriptor is closed right after, so a script hangs up by returning and must not
                // close it itself.
                m_script(*this, fd);
                ::close(fd);
            }
        });
    }
    // The order matters: shutdown wakes an accept that is blocked, which close alone does not
    // reliably do. The join then waits for a running script, so the thread is gone before the
    // members it uses.
    ~ScriptedPeer() {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    int port() const { return m_port; }
    // Returns a copy under the lock, because the thread may still be appending. Bytes from
    // successive connections follow one another without a separator.
    std::string seen() {
        std::lock_guard lock(m_mu);
        return m_seen;
    }

    // read reads exactly n bytes (fewer when the client stops) and records them.
    std::string read(int fd, size_t n) {
        std::string out(n, '\0');
        size_t got = 0;
        while (got < n) {
            // One read may deliver only part of what was asked for, so the loop asks for the rest
            // at the current offset.
            ssize_t r = ::read(fd, out.data() + got, n - got);
            // Zero means the client closed, a negative result an error or the five-second timeout;
            // both keep what has arrived.
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        // Locked only for the append, so seen() never waits on a read that is blocked on the
        // network.
        std::lock_guard lock(m_mu);
        m_seen += out;
        return out;
    }
    // readHead reads up to the end of an HTTP head.
    std::string readHead(int fd) {
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            // Single bytes, so nothing after the blank line is consumed; a body would be left for
            // the script's next read. An empty result means the client stopped, and the partial
            // head is returned.
            std::string b = read(fd, 1);
            if (b.empty()) break;
            head += b;
        }
        return head;
    }
    // The "!" uses the result, which quiets compilers that warn about an ignored write even under
    // a cast to void.
    static void write(int fd, const std::string& bytes) {
        (void)!::write(fd, bytes.data(), bytes.size());
    }

  private:
    Script m_script;
    int m_listen = -1;
    int m_port = 0;
    // Guards m_seen only; the other members are set before the thread starts.
    std::mutex m_mu;
    std::string m_seen;
    std::thread m_thread;
};

// For addresses that must be accepted, as it takes the value unchecked. The port test calls
// Client::create itself because it needs the error.
Client plainClient(const std::string& server, const std::string& proxy) {
    RestConfig cfg;
    cfg.host = server;
    cfg.proxyURL = proxy;
    return Client::create(cfg).value();
}

// The client's greeting (with a login, methods none and user/password) and the login of user
// "u", password "p".
void readGreetingAndLogin(ScriptedPeer& peer, int fd, const std::string& methodReply,
                          const std::string& authReply) {
    // Four bytes: the version, the number of methods, and the two methods.
    peer.read(fd, 4);
    ScriptedPeer::write(fd, methodReply);
    // Only a reply that picks method 2 is followed by a login. After any other the client has
    // nothing more to send, and waiting for it would only delay the end.
    if (methodReply != std::string("\x05\x02", 2)) return;
    peer.read(fd, 5);  // version, "u", "p" with their lengths
    ScriptedPeer::write(fd, authReply);
}

// The rows go through the handshake in order: method, login, connect. Replies before the faulty
// one are correct, and those after it are empty because the client should have given up by then.
TEST(ProxyProtocolTest, Socks5RepliesAreCheckedAsTheRfcsSay) {
    const std::string method(std::string("\x05\x02", 2));
    // The length keeps the trailing NUL, the status for success. The version here is 1, that of
    // the login exchange, not the 5 of SOCKS, which is why a login reply starting with 5 is
    // refused.
    const std::string authOk(std::string("\x01\x00", 2));
    const std::string connectOk("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50", 10);
    const struct {
        const char* name;
        std::string methodReply, authReply, connectReply;
        std::string want;
    } cases[] = {
        {"method reply of another version", std::string("\x04\x02", 2), "", "",
         "unexpected protocol version 4"},
        {"a method not offered", std::string("\x05\x01", 2), "", "",
         "unsupported authentication method 1"},
        {"login reply of the SOCKS version", method, std::string("\x05\x00", 2), "",
         "invalid username/password version"},
        {"login refused", method, std::string("\x01\x01", 2), "",
         "username/password authentication failed"},
        {"connect reply of another version", method, authOk,
         std::string("\x04\x00\x00\x01\x7f\x00\x00\x01\x00\x50", 10),
         "unexpected protocol version 4"},
        {"connect refused", method, authOk,
         std::string("\x05\x05\x00\x01\x7f\x00\x00\x01\x00\x50", 10), "connection refused"},
        {"reserved byte set", method, authOk,
         std::string("\x05\x00\x01\x01\x7f\x00\x00\x01\x00\x50", 10), "non-zero reserved field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer socks([&](ScriptedPeer& peer, int fd) {
            readGreetingAndLogin(peer, fd, c.methodReply, c.authReply);
            if (c.connectReply.empty()) return;
            // Ten bytes: four of header, four of address, two of port. This holds only while the
            // target is an IPv4 literal; a host name would change the length.
            peer.read(fd, 10);  // CONNECT to an IPv4 address
            ScriptedPeer::write(fd, c.connectReply);
        });
        // Nothing has to listen on port 8080: the peer forwards nothing, and each row fails inside
        // the handshake.
        auto r = plainClient("http://127.0.0.1:8080",
                             "socks5://u:p@127.0.0.1:" + std::to_string(socks.port()))
                     .get(base::Context::background(), "/api");
        ASSERT_FALSE(r.ok());
        EXPECT_THAT(r.error().text(),
                    HasSubstr("socks connect tcp 127.0.0.1:" + std::to_string(socks.port()) +
                              "->127.0.0.1:8080: " + c.want));
    }
}

// Proxies that allow CONNECT only to 443 refused our http server: Go's client sends the request
// itself to the proxy, in absolute form, with the proxy's login.
TEST(ProxyProtocolTest, AnHttpServerIsAskedThroughAnHttpProxy) {
    ScriptedPeer proxy([](ScriptedPeer& peer, int fd) {
        peer.readHead(fd);
        // The body is exactly 22 bytes; change the two together, or the client would cut it short
        // or wait for more.
        ScriptedPeer::write(fd,
                            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                            "Content-Length: 22\r\n\r\n{\"kind\":\"APIVersions\"}");
    });
    // Names under .invalid never resolve, so success shows that the client left the name to the
    // proxy. The %40 in the login stands for "@", which would otherwise end the user information
    // too early.
    auto r = plainClient("http://kube.invalid:8080/prefix",
                         "http://b%40b:pw@127.0.0.1:" + std::to_string(proxy.port()))
                 .getJson(base::Context::background(), "/api");
    ASSERT_TRUE(r.ok()) << r.error().text();
    // The script reads the whole head before it answers, so once the call has returned the record
    // is complete.
    const std::string head = proxy.seen();
    EXPECT_EQ(head.rfind("GET http://kube.invalid:8080/prefix/api HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_THAT(head, HasSubstr("Host: kube.invalid:8080\r\n"));
    // The login is percent-decoded before it is encoded for the header: "b@b:pw", not "b%40b:pw".
    EXPECT_THAT(head, HasSubstr("Proxy-Authorization: Basic " + base::base64Encode("b@b:pw")));
}

// Valid ports run from 1 to 65535. The large values catch careless narrowing: in 16 bits 65536
// becomes 0 and 70000 becomes 4464, while the 20-digit number does not even fit in 64 bits.
TEST(ProxyProtocolTest, PortsOutsideTheRangeAreRefused) {
    const struct {
        const char* name;
        std::string server, proxy, want;
    } cases[] = {
        {"server port 0", "https://127.0.0.1:0", "",
         "server \"https://127.0.0.1:0\": invalid port"},
        {"server port 65536", "https://h:65536", "", "server \"https://h:65536\": invalid port"},
        {"a 20-digit server port through socks5", "https://h:99999999999999999999",
         "socks5://127.0.0.1:1080", "invalid port"},
        {"port 70000 through socks5", "https://h:70000", "socks5://127.0.0.1:1080",
         "server \"https://h:70000\": invalid port"},
        {"a 20-digit proxy port", "https://h", "http://127.0.0.1:99999999999999999999",
         "invalid proxy address: invalid port"},
        {"proxy port 70000", "https://h", "socks5://127.0.0.1:70000",
         "invalid proxy address: invalid port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestConfig cfg;
        cfg.host = c.server;
        cfg.proxyURL = c.proxy;
        auto client = Client::create(cfg);
        // The refusal comes from creating the client, before any request is made, so no server or
        // proxy is needed here.
        ASSERT_FALSE(client.ok());
        EXPECT_THAT(client.error().text(), HasSubstr(c.want));
    }
    // Leading zeros are still the port.
    RestConfig cfg;
    // Six digits but the value 443, so the range must be judged by value, not by the number of
    // digits.
    cfg.host = "https://h:000443";
    EXPECT_TRUE(Client::create(cfg).ok());
}

}  // namespace
}  // namespace kubeclient
