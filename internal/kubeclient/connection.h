// One open connection to the API server and its operations: the idle limit of each read and
// write, the time limits in force, cancellation from another thread, and the texts of
// connection errors.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "base/context.h"
#include "base/error.h"
#include "kubeclient/server_url.h"

namespace kubeclient {

namespace beast = boost::beast;

// TimeLimits bound each wait of a call on its server, so no call made on the GUI thread hangs
// for good. A stream (Request::stream) has no silence limit: it runs until it ends or is
// cancelled.
struct TimeLimits {
    std::chrono::milliseconds connect = std::chrono::seconds(30);
    std::chrono::milliseconds handshake = std::chrono::seconds(10);
    // silence: how long a request or exec command may go without a byte from the server.
    std::chrono::milliseconds silence = std::chrono::seconds(30);
    // credentialPlugin: how long an exec credential plugin may run (it may wait for a login).
    std::chrono::milliseconds credentialPlugin = std::chrono::minutes(2);
};

// timeLimits returns the limits in force for new waits; setTimeLimits replaces them (tests
// lower them).
TimeLimits timeLimits();
void setTimeLimits(const TimeLimits& limits);

// Connection is one open connection to the server; its io_context runs on the calling thread.
class Connection final {
  public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    boost::asio::io_context ioc;
    std::optional<beast::tcp_stream> plain;                   // http
    std::optional<beast::ssl_stream<beast::tcp_stream>> tls;  // https
    beast::flat_buffer buffer;                                // bytes read ahead

    // The idle limit of the reads and writes in progress: one deadline that each operation
    // moves on and one timer that follows it only when it fires early, so a read costs no
    // timer call of its own.
    boost::asio::steady_timer idleTimer{ioc};
    std::chrono::steady_clock::time_point idleDeadline;
    unsigned idleWait = 0;  // the generation of the pending wait; 0 when none
    unsigned idleWaits = 0;
    bool idleExpired = false;

    beast::tcp_stream& tcp() { return tls ? beast::get_lowest_layer(*tls) : *plain; }
    // closeSocket ends the connection at once; pending operations complete with an error.
    void closeSocket();
};

// lowerMessage returns the text of a connection error as the REST calls report it ("unexpected
// EOF", "i/o timeout", else the library's message in lower case).
std::string lowerMessage(const boost::system::error_code& ec);

// connectionError returns "<what>: <cause>" for a connection that failed, with the kind callers
// branch on: DeadlineExceeded for a time limit, Unavailable where the server could not be
// reached or the connection broke (refused, reset, closed early, TLS), none for an answer that
// is not HTTP.
base::Error connectionError(std::string_view what, const boost::system::error_code& ec);

// runOps runs c's handlers until the operation just started has set ec (operation_aborted when
// the handlers run out first). Handlers never run inside the call that starts an operation, so
// marking ec pending here is safe. Not running the io_context dry matters: a library timer left
// behind must not hold us up.
void runOps(Connection& c, boost::system::error_code& ec);

// CancelWatch closes a connection from another thread when a context ends, and stops doing so
// once it is destroyed (so a pooled connection is never closed by an old request).
class CancelWatch final {
  public:
    CancelWatch(const base::Context& ctx, Connection& conn);
    // This form runs close inside ioc (for streams moved out of a Connection, as exec does).
    CancelWatch(const base::Context& ctx, boost::asio::io_context& ioc,
                std::function<void()> close);
    ~CancelWatch();
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

  private:
    struct State;
    std::shared_ptr<State> m_state;
    std::shared_ptr<bool> m_live;
    base::Registration m_reg;
};

// stopIdle ends c's idle limit; armIdle gives the server limit from now (none: no limit) for the
// operation about to start.
void stopIdle(Connection& c);
void armIdle(Connection& c, const std::optional<std::chrono::milliseconds>& limit);

// IdleLimited is a connection's stream whose every write waits at most limit for the server
// (none: as long as it takes), so the limit counts the time without progress, not the time a
// whole request takes. (Not final: asio's traits derive from stream types.)
template <class Stream>
class IdleLimited {
  public:
    using executor_type = typename Stream::executor_type;

    IdleLimited(Stream& stream, Connection& conn, std::optional<std::chrono::milliseconds> limit)
        : m_stream(stream), m_conn(conn), m_limit(limit) {}

    executor_type get_executor() noexcept { return m_stream.get_executor(); }

    template <class Buffers, class Handler>
    auto async_read_some(const Buffers& buffers, Handler&& handler) {
        arm();
        return m_stream.async_read_some(buffers, std::forward<Handler>(handler));
    }
    template <class Buffers, class Handler>
    auto async_write_some(const Buffers& buffers, Handler&& handler) {
        arm();
        return m_stream.async_write_some(buffers, std::forward<Handler>(handler));
    }

  private:
    void arm() { armIdle(m_conn, m_limit); }

    Stream& m_stream;
    Connection& m_conn;
    std::optional<std::chrono::milliseconds> m_limit;
};

// runLimited starts one operation through start(stream) on conn's stream (TLS or plain) behind
// the idle limit and waits until it has set ec.
template <class Start>
void runLimited(Connection& conn, std::optional<std::chrono::milliseconds> limit,
                boost::system::error_code& ec, Start&& start) {
    auto run = [&](auto& stream) {
        IdleLimited<std::decay_t<decltype(stream)>> limited(stream, conn, limit);
        start(limited);
        runOps(conn, ec);
    };
    conn.idleExpired = false;
    conn.tls ? run(*conn.tls) : run(*conn.plain);
    if (ec && conn.idleExpired) ec = beast::error::timeout;
}

// readNow runs the synchronous read(stream) on conn's stream (TLS or plain) with its socket in
// non-blocking mode: it takes what has arrived, TLS records already received first, and fails
// with would_block where it would wait. Many small records then cost one call each instead of a
// round through the event loop. (A record the TLS engine must answer, a key update, is written
// the same way: a few bytes to a socket we are not writing to.)
template <class Read>
void readNow(Connection& conn, Read&& read) {
    auto& socket = conn.tcp().socket();
    if (!socket.non_blocking()) {
        boost::system::error_code ignored;
        socket.non_blocking(true, ignored);
    }
    conn.tls ? read(*conn.tls) : read(*conn.plain);
}

// waitReadable waits once until conn's socket has something to read (bytes, its end or an
// error), at most limit from now (none: as long as it stays open). Each wait starts the limit
// anew, so it counts the time without a byte, not the time a whole answer takes. Fails with
// beast's timeout past the limit, and with the socket's error once a cancel closed it.
void waitReadable(Connection& c, const std::optional<std::chrono::milliseconds>& limit,
                  boost::system::error_code& ec);

// noAnswerError returns `<what>: no answer from <scheme>://<host:port> within <limit>` (kind
// DeadlineExceeded), the error of a server silent for longer than the limit.
base::Error noAnswerError(std::string_view what, const ServerURL& url,
                          std::chrono::milliseconds limit);
// stillAnsweringError returns `<what>: <scheme>://<host:port> was still answering after <limit>
// (<n> MB received)` (kind DeadlineExceeded), the error of an answer cut by a limit while it
// was still arriving.
base::Error stillAnsweringError(std::string_view what, const ServerURL& url,
                                std::chrono::milliseconds limit, uint64_t received);
// endedError returns the error of a call that ctx ended: past a deadline that stands for a limit
// (an action's budget, a probe's), noAnswerError for that limit, or stillAnsweringError when
// received bytes of the answer had come; else the context's error.
base::Error endedError(const base::Context& ctx, std::string_view what, const ServerURL& url,
                       uint64_t received);

}  // namespace kubeclient
