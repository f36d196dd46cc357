// Exec over WebSocket against the test API server: channels, exit codes, refused upgrades.
#include "kubeclient/exec.h"

#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket.hpp>

#include "fixtures/tempdir.h"

#include "fixtures/kube_api_server/kube_api_server.h"
#include "server_fixture.h"

namespace kubeclient {
namespace {

class ExecTest : public ServerTest {};

namespace asio = boost::asio;
using asio::ip::tcp;

// RawServer answers one plain-HTTP connection with a scripted behaviour, for what a real API
// server never sends: a closed connection, frames that claim huge lengths.
class RawServer final {
  public:
    explicit RawServer(std::function<void(tcp::socket&)> serve) {
        m_acceptor.open(tcp::v4());
        m_acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
        m_acceptor.listen();
        m_thread = std::thread([this, serve = std::move(serve)] {
            boost::system::error_code ec;
            tcp::socket s(m_ioc);
            m_acceptor.accept(s, ec);
            if (!ec) serve(s);
        });
    }
    ~RawServer() {
        boost::system::error_code ec;
        m_acceptor.close(ec);
        m_thread.join();
    }

    // client returns a client whose kubeconfig points at this server.
    Client client(const fixtures::TempDir& dir) const {
        const std::string text =
            "apiVersion: v1\ncurrent-context: t\ncontexts:\n- name: t\n"
            "  context: {cluster: c, user: u}\nclusters:\n- name: c\n  cluster:\n"
            "    server: http://127.0.0.1:" +
            std::to_string(m_acceptor.local_endpoint().port()) +
            "\nusers:\n- name: u\n  user: {}\n";
        return Client::fromKubeconfig(dir.write("raw-kubeconfig", text)).value();
    }

  private:
    asio::io_context m_ioc;
    tcp::acceptor m_acceptor{m_ioc};
    std::thread m_thread;
};

// acceptThenSend completes the WebSocket upgrade, then writes bytes as they are.
std::function<void(tcp::socket&)> acceptThenSend(std::string bytes) {
    return [bytes](tcp::socket& s) {
        namespace websocket = boost::beast::websocket;
        boost::system::error_code ec;
        websocket::stream<tcp::socket&> ws(s);
        ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
            res.set(boost::beast::http::field::sec_websocket_protocol, "v5.channel.k8s.io");
        }));
        ws.accept(ec);
        if (ec) return;
        asio::write(s, asio::buffer(bytes), ec);
        // No more from this side; take what the client sends until it hangs up.
        s.shutdown(tcp::socket::shutdown_send, ec);
        char sink[4096];
        while (!ec) s.read_some(asio::buffer(sink), ec);
    };
}

// A frame claiming 2^36 bytes threw std::bad_alloc out of exec and ended the application; one
// claiming 2^31 allocated 2 GiB.
TEST_F(ExecTest, FramesClaimingHugeLengthsFailWithoutAllocating) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"2^36 claim (fuzz input)",
         std::string("\x82\x7f\x00\x00\x00\x10\x00\x00\x00\x00\x01\x61\x62\x63", 14)},
        {"2^31 claim", std::string("\x82\x7f\x00\x00\x00\x00\x80\x00\x00\x00\x01\x61", 12)},
        {"2^63 claim", std::string("\x82\x7f\x7f\xff\xff\xff\xff\xff\xff\xff\x01", 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer raw(acceptThenSend(c.bytes));
        Client cl = raw.client(dir);
        auto r = exec(cl, ctx, "default", "web-1", "", {"true"});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text().rfind("exec: ", 0), 0u) << r.error().text();
    }
}

// A closed connection used to read as a Status: `an error on the server ("unknown")`.
TEST_F(ExecTest, ConnectionFailuresNameTheUrlAndTheCause) {
    RawServer raw([](tcp::socket& s) {
        asio::streambuf req;
        boost::system::error_code ec;
        asio::read_until(s, req, "\r\n\r\n", ec);
        s.close(ec);
    });
    Client cl = raw.client(dir);
    auto r = exec(cl, ctx, "default", "web-1", "", {"true"});
    ASSERT_FALSE(r.ok());
    const std::string& text = r.error().text();
    EXPECT_EQ(text.rfind("Get \"http://127.0.0.1:", 0), 0u) << text;
    EXPECT_NE(text.find("/api/v1/namespaces/default/pods/web-1/exec?command=true"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - std::string(": unexpected EOF").size()), ": unexpected EOF")
        << text;
    EXPECT_EQ(text.find("unknown"), std::string::npos) << text;
}

// A command that stays quiet held the GUI thread for as long as the server kept the socket.
TEST_F(ExecTest, AQuietCommandEndsAtTheSilenceLimit) {
    RawServer raw([](tcp::socket& s) {
        namespace websocket = boost::beast::websocket;
        boost::system::error_code ec;
        websocket::stream<tcp::socket&> ws(s);
        ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
            res.set(boost::beast::http::field::sec_websocket_protocol, "v5.channel.k8s.io");
        }));
        ws.accept(ec);
        char sink[4096];
        while (!ec) s.read_some(asio::buffer(sink), ec);  // never a byte back
    });
    const TimeLimits saved = timeLimits();
    TimeLimits lowered = saved;
    lowered.silence = std::chrono::milliseconds(300);
    setTimeLimits(lowered);
    Client cl = raw.client(dir);
    auto r = exec(cl, ctx, "default", "web-1", "", {"sleep", "600"});
    setTimeLimits(saved);
    ASSERT_FALSE(r.ok());
    const std::string& text = r.error().text();
    EXPECT_NE(text.find("/exec?command=sleep&command=600&stdout=true&stderr=true\": no answer "
                        "from http://127.0.0.1:"),
              std::string::npos)
        << text;
    const std::string within = " within 300ms";
    ASSERT_GT(text.size(), within.size());
    EXPECT_EQ(text.substr(text.size() - within.size()), within) << text;
}

TEST_F(ExecTest, OutputLongerThanOnePieceArrivesWhole) {
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + ",";
    server->setExecHandler([&](const std::vector<std::string>&, const std::string&) {
        return fixtures::ExecResult{big, big + "!", 0};
    });
    auto r = exec(*client, ctx, "default", "web-1", "", {"cat"});
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->stdoutText, big);
    EXPECT_EQ(r->stderrText, big + "!");
}

// Only each message was bounded: a command printing without end grew the output until memory
// ran out. The whole output, both channels together, now has a limit (lowered here).
TEST_F(ExecTest, OutputPastTheLimitIsAnErrorNamingPodAndServer) {
    const std::size_t before = execOutputLimit();
    setExecOutputLimit(100u << 10);
    const std::string half(50u << 10, 'o');
    const struct {
        const char* name;
        std::string out, err;
        bool fits;
    } cases[] = {
        {"both channels exactly at the limit", half, half, true},
        {"stdout alone past it", half + half + "!", "", false},
        {"stderr pushes the sum past it", half, half + "!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->setExecHandler([&](const std::vector<std::string>&, const std::string&) {
            return fixtures::ExecResult{c.out, c.err, 0};
        });
        auto r = exec(*client, ctx, "default", "web-1", "", {"cat"});
        ASSERT_TRUE(r.ok()) << r.error().text();
        // What came up to the limit is kept either way (it used to be dropped with the error).
        EXPECT_EQ(r->stdoutText + r->stderrText, (c.out + c.err).substr(0, 100u << 10));
        if (c.fits) {
            EXPECT_FALSE(r->cut.has_value());
            continue;
        }
        ASSERT_TRUE(r->cut.has_value());
        EXPECT_EQ(r->cut->text(),
                  "exec in default/web-1: output from " + server->url() + " passed 100 KiB");
    }
    setExecOutputLimit(before);
}

TEST_F(ExecTest, CapturesStdoutAndStderrApartWithTheExitCode) {
    std::vector<std::string> seenCommand;
    std::string seenContainer;
    std::mutex mu;
    server->setExecHandler([&](const std::vector<std::string>& cmd, const std::string& container) {
        std::lock_guard lock(mu);
        seenCommand = cmd;
        seenContainer = container;
        fixtures::ExecResult r;
        r.stdoutText = "out & more\n";
        r.stderrText = "warn\n";
        r.exitCode = cmd.size() > 2 && cmd[2] == "exit 2" ? 2 : 0;
        return r;
    });
    auto ok = exec(*client, ctx, "default", "web-1", "web", {"sh", "-c", "echo hi; echo x >&2"});
    ASSERT_TRUE(ok.ok()) << ok.error().text();
    EXPECT_EQ(ok->stdoutText, "out & more\n");
    EXPECT_EQ(ok->stderrText, "warn\n");
    EXPECT_FALSE(ok->exitError.has_value());
    {
        std::lock_guard lock(mu);
        EXPECT_EQ(seenCommand, (std::vector<std::string>{"sh", "-c", "echo hi; echo x >&2"}));
        EXPECT_EQ(seenContainer, "web");
    }

    auto failed = exec(*client, ctx, "default", "web-1", "", {"sh", "-c", "exit 2"});
    ASSERT_TRUE(failed.ok()) << failed.error().text();
    ASSERT_TRUE(failed->exitError.has_value());
    EXPECT_EQ(failed->exitError->text(), "command terminated with exit code 2");
    EXPECT_EQ(failed->exitCode, 2);
    EXPECT_EQ(failed->stdoutText, "out & more\n");
}

TEST_F(ExecTest, RefusedUpgradeIsTheServersError) {
    auto r = exec(*client, ctx, "default", "ghost", "", {"true"});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(base::ErrorKind::NotFound)) << r.error().text();
    EXPECT_NE(r.error().text().find("ghost"), std::string::npos) << r.error().text();

    auto bad = exec(*client, ctx, "default", "../x", "", {"true"});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "invalid resource name \"../x\": [may not contain '/']");
}

}  // namespace
}  // namespace kubeclient
