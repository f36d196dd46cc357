// Connections to the API server: time limits, the idle limit, cancellation and error texts.
#include "kubeclient/connection.h"

#include <cstdio>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>

#include "base/textfmt.h"
#include "base/timefmt.h"

namespace kubeclient {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

// Drives asynchronous socket operations as if they were blocking, and words their failures. A
// caller starts an operation and runOps turns the connection's io_context until its handler has
// stored a result. The idle timer and CancelWatch act from inside that same loop, by cancelling or
// closing the socket, which makes the pending operation end. The process-wide time limits are
// copied in and out under this mutex.
std::mutex g_limitsMu;
TimeLimits g_limits;

// receivedText words a byte count as "812 B", "12.3 kB" or "12.3 MB".
std::string receivedText(uint64_t bytes) {
    // Units are decimal: 12,345 gives "12.3 kB" and 2,500,000,000 passes through kB and MB to "2.5
    // GB".
    if (bytes < 1000) return std::to_string(bytes) + " B";
    const char* unit = " kB";
    double v = static_cast<double>(bytes) / 1e3;
    if (v >= 1000) {
        v /= 1e3;
        unit = " MB";
    }
    if (v >= 1000) {
        v /= 1e3;
        unit = " GB";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%s", v, unit);
    return text;
}

// waitIdle waits for c's idle deadline; a wait that ends before a deadline that moved meanwhile
// waits again, and one that ends after it cancels the connection's operations.
void waitIdle(Connection& c) {
    // idleWait holds the number of the pending wait, 0 for none. A handler already queued when
    // stopIdle cancels can still arrive without an error; its number no longer matches, so it does
    // nothing.
    c.idleWait = ++c.idleWaits;
    c.idleTimer.expires_at(c.idleDeadline);
    c.idleTimer.async_wait([&c, wait = c.idleWait](const error_code& e) {
        if (e || wait != c.idleWait) return;
        c.idleWait = 0;
        // With a 30 s limit armed at 0 s and again at 20 s, the timer still fires at 30 s, finds
        // the deadline at 50 s and waits again.
        if (std::chrono::steady_clock::now() < c.idleDeadline) return waitIdle(c);
        c.idleExpired = true;
        error_code ignored;
        c.tcp().socket().cancel(ignored);
    });
}

}  // namespace

void stopIdle(Connection& c) {
    if (c.idleWait == 0) return;
    c.idleWait = 0;
    c.idleTimer.cancel();
}

void armIdle(Connection& c, const std::optional<std::chrono::milliseconds>& limit) {
    if (!limit) return stopIdle(c);
    c.idleDeadline = std::chrono::steady_clock::now() + *limit;
    // A pending wait is left alone; its handler reads the moved deadline.
    if (c.idleWait == 0) waitIdle(c);
}

void waitReadable(Connection& c, const std::optional<std::chrono::milliseconds>& limit,
                  error_code& ec) {
    // Cleared first, so an expiry from an earlier wait is not taken for this one. The idle wait
    // stays armed after the return until stopIdle ends it or it expires.
    c.idleExpired = false;
    armIdle(c, limit);
    c.tcp().socket().async_wait(tcp::socket::wait_read, [&ec](const error_code& e) { ec = e; });
    runOps(c, ec);
    // The timer's cancel reaches the operation as an abort; idleExpired tells it from other aborts
    // and turns it into a timeout.
    if (ec && c.idleExpired) ec = beast::error::timeout;
}

TimeLimits timeLimits() {
    std::lock_guard lock(g_limitsMu);
    return g_limits;
}

void setTimeLimits(const TimeLimits& limits) {
    std::lock_guard lock(g_limitsMu);
    g_limits = limits;
}

std::string lowerMessage(const error_code& ec) {
    // A TLS session that ends without its close is a cut too, whatever OpenSSL calls it.
    if (ec == asio::error::eof || ec == http::error::end_of_stream ||
        ec == http::error::partial_message || ec == ssl::error::stream_truncated)
        return "unexpected EOF";
    if (ec == beast::error::timeout) return "i/o timeout";
    return base::toLower(ec.message());
}

base::Error connectionError(std::string_view what, const error_code& ec) {
    auto kind = base::ErrorKind::Unavailable;
    if (ec == beast::error::timeout)
        kind = base::ErrorKind::DeadlineExceeded;
    else if (ec.category() == make_error_code(http::error::bad_version).category() &&
             ec != http::error::end_of_stream && ec != http::error::partial_message)
        kind = base::ErrorKind::Other;  // the server answered, but not in HTTP
    return base::Error(std::string(what) + ": " + lowerMessage(ec), kind);
}

void runOps(Connection& c, boost::system::error_code& ec) {
    // would_block marks "not finished". Setting it after the operation was started is fine, since
    // Asio does not call a handler from within the starting call.
    ec = boost::asio::error::would_block;
    // An io_context that ran out of work stays stopped, and run_one would return 0 at once without
    // this.
    c.ioc.restart();
    while (ec == boost::asio::error::would_block) {
        if (c.ioc.run_one() == 0) {
            ec = boost::asio::error::operation_aborted;
            break;
        }
    }
}

void Connection::closeSocket() {
    error_code ec;
    tcp().socket().shutdown(tcp::socket::shutdown_both, ec);
    tcp().socket().close(ec);
}

// Shared with the onDone callback, so it can outlive the watch. mu guards ioc, which is null once
// the watch is gone.
struct CancelWatch::State {
    std::mutex mu;
    boost::asio::io_context* ioc = nullptr;
    std::function<void()> close;
};

CancelWatch::CancelWatch(const base::Context& ctx, Connection& conn)
    : CancelWatch(ctx, conn.ioc, [&conn] { conn.closeSocket(); }) {}

CancelWatch::CancelWatch(const base::Context& ctx, boost::asio::io_context& ioc,
                         std::function<void()> close)
    : m_state(std::make_shared<State>()), m_live(std::make_shared<bool>(true)) {
    m_state->ioc = &ioc;
    m_state->close = std::move(close);
    m_reg = ctx.onDone([state = m_state, live = m_live] {
        std::lock_guard lock(state->mu);
        if (state->ioc == nullptr) return;
        // The close runs on the thread that drives the connection, inside its io_context.
        asio::post(*state->ioc, [state, live] {
            // Covers a close that was posted but had not run when the watch ended. live is read
            // without the lock, so the watch must be destroyed on the thread that runs the
            // io_context.
            if (*live) state->close();
        });
    });
}

CancelWatch::~CancelWatch() {
    m_reg.reset();
    // Waits for a callback that is just posting, so the io_context may be destroyed once this
    // returns.
    std::lock_guard lock(m_state->mu);
    m_state->ioc = nullptr;
    *m_live = false;
}

base::Error noAnswerError(std::string_view what, const ServerURL& url,
                          std::chrono::milliseconds limit) {
    return base::Error(std::string(what) + ": no answer from " + url.scheme + "://" +
                           url.hostPort() + " within " + base::formatDuration(limit),
                       base::ErrorKind::DeadlineExceeded);
}

base::Error stillAnsweringError(std::string_view what, const ServerURL& url,
                                std::chrono::milliseconds limit, uint64_t received) {
    return base::Error(std::string(what) + ": " + url.scheme + "://" + url.hostPort() +
                           " was still answering after " + base::formatDuration(limit) + " (" +
                           receivedText(received) + " received)",
                       base::ErrorKind::DeadlineExceeded);
}

base::Error endedError(const base::Context& ctx, std::string_view what, const ServerURL& url,
                       uint64_t received) {
    base::Error why =
        ctx.err().value_or(base::Error("context canceled", base::ErrorKind::Canceled));
    // Only a deadline with a known limit is reworded; a cancellation is returned as it is. With 0
    // bytes received the text says "no answer", otherwise "still answering" with the amount.
    if (!why.is(base::ErrorKind::DeadlineExceeded)) return why;
    auto limit = ctx.limit();
    if (!limit) return why;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*limit);
    return received > 0 ? stillAnsweringError(what, url, ms, received)
                        : noAnswerError(what, url, ms);
}

}  // namespace kubeclient
