// CONNECT tunnels through http and https proxies; an https proxy's TLS session is relayed on a
// thread of its own, so that the server's TLS runs over a plain local socket.
#include "kubeclient/proxy_tunnel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace kubeclient {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;
using tcp = boost::asio::ip::tcp;
namespace http = boost::beast::http;

namespace {

// Opens a CONNECT tunnel through a proxy and, when the proxy speaks https, hides its TLS session
// behind a local socket. httpsTunnel takes the connected socket out of conn, does the handshake
// and the CONNECT on the relay's own io_context, then gives conn one end of a socket pair and the
// Relay the other. Until the relay thread starts, the caller's thread drives each asynchronous
// step by running the io_context one handler at a time; afterwards that thread copies bytes both
// ways. Failures come back as Unavailable errors, but a cancelled context returns its own error.
base::Error unavailable(const std::string& why) {
    return base::Error("proxyconnect tcp: " + why, base::ErrorKind::Unavailable);
}

using ProxyTls = beast::ssl_stream<beast::tcp_stream>;
using Local = asio::generic::stream_protocol::socket;

// Relay pumps bytes between the proxy's TLS session and the local end of the socket pair.
struct Relay : std::enable_shared_from_this<Relay> {
    // Declared first so that it is destroyed last, after the sockets that belong to it.
    asio::io_context ioc;
    std::optional<ProxyTls> tls;
    std::optional<Local> local;
    beast::flat_buffer ahead;  // tunnel bytes the proxy sent with its answer
    // One buffer for each direction, since both pumps have operations pending at the same time.
    std::array<char, 16384> up{}, down{};

    // Closing both sockets makes the other pump's pending operation fail too, so the handlers let
    // go of the Relay and ioc.run() runs out of work. Both pumps may end up here, so a second
    // close must do no harm and its error is dropped. local is still unset when a cancel comes
    // during the handshake.
    void close() {
        error_code ec;
        beast::get_lowest_layer(*tls).socket().close(ec);
        if (local) local->close(ec);
    }
    // pump copies what from reads to `to`, piece by piece, until either side fails.
    template <class From, class To>
    void pump(From& from, To& to, std::array<char, 16384>& buf) {
        // self keeps the Relay alive while an operation is pending; from, to and buf are its
        // members, so the references stay valid with it.
        from.async_read_some(asio::buffer(buf), [self = shared_from_this(), &from, &to, &buf](
                                                    error_code ec, size_t n) {
            if (ec) return self->close();
            // The next read waits until all n bytes are written, because it reuses buf.
            asio::async_write(to, asio::buffer(buf.data(), n),
                              [self, &from, &to, &buf](error_code e, size_t) {
                                  if (e) return self->close();
                                  self->pump(from, to, buf);
                              });
        });
    }
    void start() {
        auto self = shared_from_this();
        // The bytes in ahead precede whatever is still to be read from the TLS session, so the
        // downward pump starts only once they are written. The upward pump doesn't depend on them
        // and starts at once.
        asio::async_write(*local, ahead.data(), [self](error_code e, size_t) {
            if (e) return self->close();
            self->pump(*self->tls, *self->local, self->down);
        });
        pump(*local, *tls, up);
    }
};

}  // namespace

template <class Stream>
base::Status httpConnect(asio::io_context& ioc, Stream& stream, beast::flat_buffer& buffer,
                         const ProxyURL& proxy, const std::string& target) {
    error_code ec;
    auto run = [&] {
        // would_block marks a step whose handler hasn't run yet. restart() is needed because an
        // io_context that ran out of work stays stopped, and run_one() would then return 0 at
        // once.
        ec = asio::error::would_block;
        ioc.restart();
        while (ec == asio::error::would_block)
            if (ioc.run_one() == 0) ec = asio::error::operation_aborted;
    };
    http::request<http::empty_body> req{http::verb::connect, target, 11};
    req.set(http::field::host, target);
    if (proxy.hasUser) req.set(http::field::proxy_authorization, "Basic " + proxy.auth);
    http::async_write(stream, req, [&](error_code e, size_t) { ec = e; });
    run();
    http::response_parser<http::empty_body> p;
    p.skip(true);  // a CONNECT answer has no body
    if (!ec) {
        // Reads the header only: what arrived behind it already belongs to the tunnel and must
        // stay in buffer for the caller.
        http::async_read_header(stream, buffer, p, [&](error_code e, size_t) { ec = e; });
        run();
    }
    if (ec) return unavailable(lowerMessage(ec));
    // Only 200 opens the tunnel, not other 2xx codes. A 407 gives "proxy refused connection: 407 "
    // and the proxy's reason phrase.
    if (p.get().result_int() != 200)
        return unavailable("proxy refused connection: " + std::to_string(p.get().result_int()) +
                           " " + std::string(p.get().reason()));
    return base::ok();
}

// The template's body is in this source file, so callers elsewhere with a plain tcp_stream link
// against this instantiation.
template base::Status httpConnect<beast::tcp_stream>(asio::io_context&, beast::tcp_stream&,
                                                     beast::flat_buffer&, const ProxyURL&,
                                                     const std::string&);

base::Status httpsTunnel(const base::Context& ctx, Connection& conn, ssl::context& tls,
                         const ProxyURL& proxy, const std::string& target,
                         std::chrono::milliseconds handshakeLimit) {
    auto relay = std::make_shared<Relay>();
    // The socket to the proxy moves to the relay's own io_context.
    error_code ec;
    // release() gives up the descriptor without closing it. From here on conn.plain has no usable
    // socket until the end of the function, so a failure leaves conn unconnected.
    const int fd = conn.plain->socket().release(ec);
    if (ec) return unavailable(lowerMessage(ec));
    tcp::socket sock(relay->ioc);
    sock.assign(tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return unavailable(lowerMessage(ec));
    }
    relay->tls.emplace(beast::tcp_stream(std::move(sock)), tls);
    SSL* s = relay->tls->native_handle();
    error_code ipErr;
    asio::ip::make_address(proxy.host, ipErr);
    X509_VERIFY_PARAM* param = SSL_get0_param(s);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // ipErr set means that the host is a name: it is sent as SNI and matched against the
    // certificate's names. An IP literal is matched against its IP addresses and sent without SNI,
    // which doesn't allow literals.
    if (ipErr) {
        SSL_set_tlsext_host_name(s, proxy.host.c_str());
        X509_VERIFY_PARAM_set1_host(param, proxy.host.c_str(), 0);
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(param, proxy.host.c_str());
    }
    CancelWatch watch(ctx, relay->ioc, [relay] { relay->close(); });
    auto& lowest = beast::get_lowest_layer(*relay->tls);
    // Set once, this deadline covers the handshake and the CONNECT together.
    lowest.expires_after(handshakeLimit);
    relay->tls->async_handshake(ssl::stream_base::client, [&](error_code e) { ec = e; });
    // Set after the start without a race, since asio runs the handler only inside run_one().
    ec = asio::error::would_block;
    relay->ioc.restart();
    while (ec == asio::error::would_block)
        if (relay->ioc.run_one() == 0) ec = asio::error::operation_aborted;
    // Asked before ec: a cancel closes the sockets, and the resulting socket error would hide the
    // real cause.
    if (ctx.done()) return *ctx.err();
    if (ec) {
        long verify = SSL_get_verify_result(s);
        if (verify != X509_V_OK)
            return unavailable("tls: failed to verify certificate: " +
                               std::string(X509_verify_cert_error_string(verify)));
        return unavailable("tls: " + lowerMessage(ec));
    }
    if (!target.empty()) {
        auto connected = httpConnect(relay->ioc, *relay->tls, relay->ahead, proxy, target);
        if (ctx.done()) return *ctx.err();
        if (!connected) return connected;
    }
    // A tunnel may be idle for long, and a deadline left in place would break the relay's later
    // reads and writes.
    lowest.expires_never();

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return unavailable(std::string("socketpair: ") + std::strerror(errno));
    relay->local.emplace(relay->ioc);
    relay->local->assign(asio::generic::stream_protocol(AF_UNIX, SOCK_STREAM), pair[1], ec);
    if (!ec) {
        // Wrapped as a TCP socket to fit conn.plain's type, though the descriptor is a UNIX
        // socket.
        tcp::socket mine(conn.ioc);
        mine.assign(tcp::v4(), pair[0], ec);
        if (!ec) conn.plain.emplace(std::move(mine));
    }
    if (ec) {
        ::close(pair[0]);
        return unavailable(lowerMessage(ec));
    }
    // Queues the first operations before the thread runs, as run() returns at once without work.
    relay->start();
    std::thread([relay] { relay->ioc.run(); }).detach();
    return base::ok();
}

}  // namespace kubeclient
