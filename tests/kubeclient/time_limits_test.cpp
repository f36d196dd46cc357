// Time limits on calls: silent servers end calls with an error naming the server, streams run on.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/lowered_limits.h"
#include "fixtures/tempdir.h"
#include "kubeclient/exec.h"
#include "kubeclient/rest.h"
#include "kubeclient/stream.h"

namespace kubeclient {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using std::chrono::milliseconds;
using ::testing::HasSubstr;

using fixtures::LoweredLimits;

// Runs real client calls over loopback and checks both the text and the kind of the error they end
// with. One server accepts connections and writes at most a fixed opening, while the fake API
// server supplies TLS, injected faults and pod logs. A test starts its server, builds a client
// from a kubeconfig that points there and makes the call. Where a limit matters, a LoweredLimits
// object in scope around the call brings it down to fractions of a second. Expected texts are put
// together from the server's own port, since the kernel picks that anew for each server.
TimeLimits silenceOf(milliseconds silence) {
    TimeLimits l;
    l.silence = silence;
    return l;
}

// SilentServer accepts connections and reads what comes, but sends nothing after opening (by
// default nothing at all).
class SilentServer final {
  public:
    // Port 0 lets the kernel choose a free port, which is read back before the thread starts, so
    // port() needs no lock. Listening also begins before the thread does: a client may connect as
    // soon as the constructor returns, and the kernel queues it until accept takes it.
    explicit SilentServer(std::string opening = {}) {
        m_acceptor.open(tcp::v4());
        m_acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
        m_acceptor.listen();
        m_port = m_acceptor.local_endpoint().port();
        // The opening moves into the closure because the constructor's argument is gone by the
        // time a client connects.
        m_thread = std::thread([this, opening = std::move(opening)] {
            for (;;) {
                boost::system::error_code ec;
                auto s = std::make_shared<tcp::socket>(m_ioc);
                m_acceptor.accept(*s, ec);
                // Accept fails once the destructor has shut the listening socket down, and that is
                // the way out of this loop.
                if (ec) return;
                // The opening goes out right after the accept, without waiting for a request, and
                // an empty one sends no bytes. An error here lands in ec and is not looked at, so
                // a client that has already hung up does not stop the loop.
                asio::write(*s, asio::buffer(opening), ec);
                std::lock_guard lock(m_mu);
                // Keeping the pointer keeps the connection open after this round of the loop. If
                // it were dropped, the socket would close and the client would see an end of file
                // instead of silence.
                m_sockets.push_back(s);
            }
        });
    }
    ~SilentServer() {
        // Wake the blocked accept and let the thread end before the acceptor is closed: the
        // thread still uses it until it returns.
        ::shutdown(m_acceptor.native_handle(), SHUT_RDWR);
        // The join has to happen before the members go away, because destroying a std::thread that
        // is still joinable terminates the process.
        m_thread.join();
        boost::system::error_code ec;
        m_acceptor.close(ec);
    }
    int port() const { return m_port; }

    // The scheme selects where the client gets stuck: with https it waits inside the TLS
    // handshake, with http it waits for the answer to its request. The scheme is also part of the
    // file name, so one test can keep both kubeconfigs in the same directory.
    Client client(const fixtures::TempDir& dir, const std::string& scheme) const {
        const std::string text =
            "apiVersion: v1\ncurrent-context: t\ncontexts:\n- name: t\n"
            "  context: {cluster: c, user: u}\nclusters:\n- name: c\n  cluster:\n"
            "    server: " +
            scheme + "://127.0.0.1:" + std::to_string(port()) +
            "\n    insecure-skip-tls-verify: true\nusers:\n- name: u\n  user: {}\n";
        return Client::fromKubeconfig(dir.write(scheme + "-kubeconfig", text)).value();
    }

  private:
    // Declared ahead of the acceptor and the sockets that use it, so it is destroyed after them.
    asio::io_context m_ioc;
    tcp::acceptor m_acceptor{m_ioc};
    std::mutex m_mu;
    std::vector<std::shared_ptr<tcp::socket>> m_sockets;  // kept open, never written
    int m_port = 0;
    std::thread m_thread;
};

// The three cases fall silent at different stages: before TLS, after TLS and on plain http. The
// handshake has a limit and a text of its own; the other two name the request, the server and the
// limit that ran out.
TEST(TimeLimits, SilentServersEndTheCallWithAnErrorNamingThem) {
    fixtures::TempDir dir;
    SilentServer silent;
    auto server = fixtures::KubeApiServer::start();
    ASSERT_NE(server, nullptr);
    // The TLS server completes the handshake and then answers nothing.
    fixtures::Fault silence;
    // Five minutes is far beyond the 200 ms limit, so a quick end of the call can come from the
    // client's limit and not from a late answer.
    silence.delay = std::chrono::minutes(5);
    silence.times = -1;
    server->injectFault("/", silence);
    auto tlsClient = Client::fromKubeconfig(server->writeKubeconfig(dir.file("kubeconfig")));
    ASSERT_TRUE(tlsClient.ok()) << tlsClient.error().text();
    const std::string silentHttp = "http://127.0.0.1:" + std::to_string(silent.port());

    TimeLimits shortHandshake;
    // The silence limit keeps its default here, so the first case has to end through the handshake
    // limit.
    shortHandshake.handshake = milliseconds(200);
    const struct {
        const char* name;
        TimeLimits limits;
        Client client;
        std::string want;
    } cases[] = {
        {"accepts TCP, never does TLS", shortHandshake, silent.client(dir, "https"),
         "net/http: TLS handshake timeout"},
        {"TLS, then silence", silenceOf(milliseconds(200)), *tlsClient,
         "Get \"" + server->url() + "/api\": no answer from " + server->url() + " within 200ms"},
        {"plain http, silence", silenceOf(milliseconds(200)), silent.client(dir, "http"),
         "Get \"" + silentHttp + "/api\": no answer from " + silentHttp + " within 200ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The object lives for one round of the loop, so each case runs under its own limits.
        LoweredLimits lowered(c.limits);
        auto r = c.client.get(base::Context::background(), "/api");
        ASSERT_FALSE(r.ok());
        // A substring is matched because the handshake case lists just the cause, without the
        // request in front of it.
        EXPECT_THAT(r.error().text(), HasSubstr(c.want));
        EXPECT_TRUE(r.error().is(base::ErrorKind::DeadlineExceeded));
    }
}

// A server that stops in the middle of its answer is cut at the limit too.
TEST(TimeLimits, ASilenceInsideTheAnswerEndsTheCall) {
    fixtures::TempDir dir;
    // Both openings break off at a point where the client must wait for more. The first promises
    // 20 body bytes and sends none. The second sends a complete chunk of 8 bytes, then announces 4
    // and delivers 3, so the silence begins inside a chunk.
    const struct {
        const char* name;
        std::string opening;
    } cases[] = {
        {"the head, then silence", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n"},
        {"part of a chunked body, then silence",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n{\"kind\":\r\n4\r\n\"Li"},
    };
    LoweredLimits lowered(silenceOf(milliseconds(200)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The opening is fixed when the server is built, so each case needs a server of its own.
        SilentServer stalled(c.opening);
        const std::string at = "http://127.0.0.1:" + std::to_string(stalled.port());
        auto r = stalled.client(dir, "http").getJson(base::Context::background(), "/api");
        ASSERT_FALSE(r.ok());
        // The text is compared whole: a partly received answer must read the same as no answer at
        // all, with no parse error in its place.
        EXPECT_EQ(r.error().text(),
                  "Get \"" + at + "/api\": no answer from " + at + " within 200ms");
        EXPECT_TRUE(r.error().is(base::ErrorKind::DeadlineExceeded));
    }
}

// Callers tell a server that could not be reached, or whose connection broke, from one that
// answered: the kind says so through every wrap.
TEST(TimeLimits, TransportFailuresAreUnavailable) {
    fixtures::TempDir dir;
    auto server = fixtures::KubeApiServer::start();
    ASSERT_NE(server, nullptr);
    auto trusted = Client::fromKubeconfig(server->writeKubeconfig(dir.file("kubeconfig")));
    ASSERT_TRUE(trusted.ok()) << trusted.error().text();
    // Starting from the working config leaves the CA as the single difference, so the failure can
    // be put down to verification.
    RestConfig untrusted = trusted->config();
    untrusted.caData.clear();  // the system roots do not know the test CA
    RestConfig refused;
    // Nothing is expected to listen on port 1 of the loopback address, so the connect is refused
    // at once instead of running into a limit.
    refused.host = "https://127.0.0.1:1";
    refused.insecure = true;
    fixtures::Fault drop;
    drop.dropMidStream = true;
    drop.times = -1;
    server->injectFault("/api/v1/namespaces", drop);
    const struct {
        const char* name;
        Client client;
        std::string path;
        std::string want;
    } cases[] = {
        {"connection refused", Client::create(refused).value(), "/api",
         "dial tcp 127.0.0.1:1: connect: connection refused"},
        {"certificate not trusted", Client::create(untrusted).value(), "/api",
         "tls: failed to verify certificate"},
        {"connection closed mid-answer", *trusted, "/api/v1/namespaces", "unexpected EOF"},
    };
    // The three causes have different texts but must share one kind, which is what callers can
    // branch on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.client.get(base::Context::background(), c.path);
        ASSERT_FALSE(r.ok());
        EXPECT_THAT(r.error().text(), HasSubstr(c.want));
        EXPECT_TRUE(r.error().is(base::ErrorKind::Unavailable));
    }
    // A status is an answer, whatever it says.
    fixtures::Fault forbidden;
    forbidden.status = 403;
    server->injectFault("/api/v1/pods", forbidden);
    auto r = trusted->get(base::Context::background(), "/api/v1/pods");
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().is(base::ErrorKind::Unavailable));
}

// The limit counts the time without a byte: a server that answers slowly but steadily is
// heard out, one that stops is cut.
TEST(TimeLimits, TheSilenceLimitCountsBytes) {
    fixtures::TempDir dir;
    auto server = fixtures::KubeApiServer::start();
    ASSERT_NE(server, nullptr);
    auto client = Client::fromKubeconfig(server->writeKubeconfig(dir.file("kubeconfig")));
    ASSERT_TRUE(client.ok()) << client.error().text();
    // The numbers keep the two readings of the limit apart. At 10 ms a byte, 100 bytes take about
    // 1000 ms, well past 400 ms, so a limit on the whole answer would cut the call. The gap
    // between two bytes stays forty times below the limit.
    LoweredLimits lowered(silenceOf(milliseconds(400)));
    fixtures::Fault steady;
    steady.trickle = milliseconds(10);  // its head alone (over 100 bytes) outlasts the limit
    server->injectFault("/version", steady);
    auto r = client->get(base::Context::background(), "/version");
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_THAT(r->body, HasSubstr("gitVersion"));
}

// Discovery asks several paths on one connection; a silent server must not make it wait once
// per path, and every path gets the error.
TEST(TimeLimits, EveryPipelinedRequestGetsTheSilenceError) {
    fixtures::TempDir dir;
    SilentServer silent;
    LoweredLimits lowered(silenceOf(milliseconds(200)));
    Client client = silent.client(dir, "http");
    const std::vector<std::string> paths = {"/api", "/apis", "/version"};
    // The callback files each error under the index of its path, so the order of the callbacks
    // does not matter. A path whose callback never ran keeps an empty string and fails the
    // comparison below.
    std::vector<std::string> errors(paths.size());
    client.getJsonEach(base::Context::background(), paths,
                       [&](size_t i, base::Result<base::json::value> doc) {
                           errors[i] = doc ? "no error" : doc.error().text();
                       });
    const std::string at = "http://127.0.0.1:" + std::to_string(silent.port());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(errors[i],
                  "Get \"" + at + paths[i] + "\": no answer from " + at + " within 200ms");
}

// An exec call must end through the same silence limit as a plain GET. The expected query starts
// directly with the command, so the empty argument after the pod name adds no parameter of its
// own.
TEST(TimeLimits, ExecOnASilentServerEnds) {
    fixtures::TempDir dir;
    SilentServer silent;
    LoweredLimits lowered(silenceOf(milliseconds(200)));
    auto r = exec(silent.client(dir, "http"), base::Context::background(), "default", "web-1", "",
                  {"true"});
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().text(),
                HasSubstr("/exec?command=true&stdout=true&stderr=true\": no answer from http://"));
    EXPECT_THAT(r.error().text(), HasSubstr("within 200ms"));
}

// A followed log is quiet for as long as the pod writes nothing; the silence limit is not its.
TEST(TimeLimits, AStreamOutlivesTheSilenceLimit) {
    fixtures::TempDir dir;
    auto server = fixtures::KubeApiServer::start();
    ASSERT_NE(server, nullptr);
    auto client = Client::fromKubeconfig(server->writeKubeconfig(dir.file("kubeconfig")));
    ASSERT_TRUE(client.ok()) << client.error().text();
    server->setPodLog("default", "web-1", "web", "first\n");
    LoweredLimits lowered(silenceOf(milliseconds(100)));

    // A followed log has no end of its own, so cancelling this context is how the test stops the
    // stream.
    auto [ctx, cancel] = base::withCancel(base::Context::background());
    std::mutex mu;
    std::vector<std::string> lines;
    base::Status result;
    // C++17 does not let a lambda capture a structured binding such as ctx by name. The init
    // capture gets round that and gives the worker its own copy.
    std::thread worker([&, c = ctx] {
        result = streamLines(*client, c, "/api/v1/namespaces/default/pods/web-1/log",
                             {{"follow", "true"}}, [&](const std::string& l) {
                                 // This callback runs on the worker while the test thread polls
                                 // the size through count(), so both take the lock.
                                 std::lock_guard lock(mu);
                                 lines.push_back(l);
                                 return base::ok();
                             });
    });
    // The pause must fall on an open stream. Without this wait the sleep could pass before the
    // request reached the server, and the test would show nothing about a quiet stream.
    ASSERT_TRUE(server->waitForLogFollowers("default", "web-1", 1, std::chrono::seconds(5)));
    std::this_thread::sleep_for(milliseconds(500));  // five times the limit without a byte
    server->appendPodLog("default", "web-1", "web", "second\n");
    auto count = [&] {
        std::lock_guard lock(mu);
        return lines.size();
    };
    // Waits up to 500 times 10 ms, about 5 seconds, but goes on as soon as the second line is
    // there.
    for (int i = 0; i < 500 && count() < 2; ++i) std::this_thread::sleep_for(milliseconds(10));
    // Cancel comes before join, or the join would wait on a stream that keeps following. After the
    // join the worker is gone, so lines and result are read without the lock.
    cancel();
    worker.join();
    EXPECT_THAT(lines, ::testing::ElementsAre("first", "second"));
    // The stream has to end with the cancellation and not with a silence error from the pause.
    EXPECT_EQ(result.ok() ? "ok" : result.error().text(), "context canceled");
}

// No request is made here: noAnswer builds the error directly, and the server just provides an
// address to name. From a minute up the smaller units stay even when zero, so two minutes read
// 2m0s. Fractions of a second are kept, so 1500 ms read 1.5s.
TEST(TimeLimits, GoStyleDurationsInTheText) {
    const struct {
        milliseconds d;
        const char* want;
    } cases[] = {{milliseconds(0), "0s"},           {milliseconds(200), "200ms"},
                 {milliseconds(1500), "1.5s"},      {std::chrono::seconds(30), "30s"},
                 {std::chrono::minutes(2), "2m0s"}, {std::chrono::seconds(90), "1m30s"},
                 {std::chrono::hours(1), "1h0m0s"}};
    fixtures::TempDir dir;
    SilentServer silent;
    Client client = silent.client(dir, "http");
    for (const auto& c : cases) {
        EXPECT_EQ(client.transport().noAnswer("x", c.d).text(),
                  "x: no answer from http://127.0.0.1:" + std::to_string(silent.port()) +
                      " within " + c.want);
    }
}

}  // namespace
}  // namespace kubeclient
