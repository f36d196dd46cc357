// The HTTP transport to one API server: TCP with time-outs, TLS, proxies (http and https CONNECT,
// SOCKS5), credentials and impersonation, and a pool of kept-alive connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "base/context.h"
#include "base/error.h"
#include "kubeclient/kubeconfig.h"
#include "kubeclient/proxy.h"
#include "kubeclient/server_url.h"

namespace kubeclient {

namespace beast = boost::beast;
namespace http = boost::beast::http;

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

// Request is one HTTP request; path is encoded and carries its query, without the server prefix.
struct Request {
    http::verb method = http::verb::get;
    std::string path;
    std::string body;
    std::string accept = "application/json";
    std::string contentType;  // set when body is sent
    bool stream = false;      // a log follow or watch: the server may stay silent for long
};

// HeadFn receives the status code and headers; DataFn each piece of the body as it arrives and
// may stop the transfer by returning an error.
using HeadFn = std::function<void(unsigned status, const http::fields& headers)>;
using DataFn = std::function<base::Status(std::string_view data)>;
// IndexedHeadFn and IndexedDataFn are HeadFn and DataFn for answer i of several requests.
using IndexedHeadFn = std::function<void(size_t i, unsigned status, const http::fields& headers)>;
using IndexedDataFn = std::function<base::Status(size_t i, std::string_view data)>;
// IndexedDoneFn receives the status code or the error of request i once its answer is complete.
using IndexedDoneFn = std::function<void(size_t i, base::Result<unsigned> status)>;

// Transport sends requests to the server of one RestConfig. Thread-safe.
class Transport final {
  public:
    // create checks the settings and prepares TLS; fails on a bad server URL, CA or key.
    static base::Result<std::shared_ptr<Transport>> create(const RestConfig& cfg);

    // perform sends req and streams the answer to onHead and onData; returns the status code.
    // A connection error fails as `<Method> "<url>": <cause>`; a cancelled ctx ends a blocked
    // read at once with the context's error. keepAlive=false closes the connection afterwards.
    base::Result<unsigned> perform(const base::Context& ctx, const Request& req,
                                   const HeadFn& onHead, const DataFn& onData,
                                   bool keepAlive = true);

    // dial opens a new connection (TCP, proxy, TLS); for protocols other than plain requests.
    base::Result<std::unique_ptr<Connection>> dial(const base::Context& ctx);
    // pipeline sends the GET requests reqs one after another on one connection without waiting
    // for the answers (HTTP/1.1 pipelining) and reads the answers in order, handing answer i to
    // onHead(i, ...) and onData(i, ...) and then its status or error to onDone(i, ...), in the
    // order of reqs. An answer that did not start to arrive (the server closed the connection
    // early, or refused a plugin's credential) is asked for again on its own through perform,
    // as is everything when a request is not a bodiless GET.
    void pipeline(const base::Context& ctx, const std::vector<Request>& reqs,
                  const IndexedHeadFn& onHead, const IndexedDataFn& onData,
                  const IndexedDoneFn& onDone);

    // authorize sets the Authorization header (bearer token, token file, exec plugin or basic)
    // and the impersonation headers. A plain http server gets no credentials: create drops them,
    // and a 401 answer then fails with a text that says so.
    base::Status authorize(const base::Context& ctx, http::fields& headers, bool refresh);

    const RestConfig& config() const { return m_cfg; }
    const ServerURL& url() const { return m_url; }
    // describe returns `<Method> "<url>"` for error texts.
    std::string describe(http::verb method, std::string_view path) const;
    // noAnswer returns `<what>: no answer from <scheme>://<host:port> within <limit>` (kind
    // DeadlineExceeded), the error of a server silent for longer than the limit.
    base::Error noAnswer(std::string_view what, std::chrono::milliseconds limit) const;
    // stillAnswering returns `<what>: <scheme>://<host:port> was still answering after <limit>
    // (<n> MB received)` (kind DeadlineExceeded), the error of an answer cut by a limit while it
    // was still arriving.
    base::Error stillAnswering(std::string_view what, std::chrono::milliseconds limit,
                               uint64_t received) const;
    // ended returns the error of a call that ctx ended: past a deadline that stands for a limit
    // (an action's budget, a probe's), noAnswer(what, that limit), or stillAnswering when
    // received bytes of the answer had come; else the context's error.
    base::Error ended(const base::Context& ctx, std::string_view what, uint64_t received = 0) const;

  private:
    Transport(RestConfig cfg, ServerURL url);
    base::Status prepareTLS();
    base::Status prepareProxyTLS();
    // dialConn is dial; with forward, an http server behind an http(s) proxy gets a connection
    // to the proxy alone, to which requests go in absolute form (see forwarding).
    base::Result<std::unique_ptr<Connection>> dialConn(const base::Context& ctx, bool forward);
    bool forwarding() const;
    std::unique_ptr<Connection> takeIdle();
    void putIdle(std::unique_ptr<Connection> conn);
    base::Status writeRequest(const base::Context& ctx, Connection& conn, const Request& req);
    base::Result<unsigned> readAnswer(const base::Context& ctx, Connection& conn,
                                      const Request& req, bool retriedAuth, bool& received,
                                      bool& reusable, const HeadFn& onHead, const DataFn& onData,
                                      bool& unauthorized);
    // pipelineOn writes reqs on conn and reads their answers; returns how many it answered,
    // the first ones.
    size_t pipelineOn(const base::Context& ctx, Connection& conn, const std::vector<Request>& reqs,
                      const IndexedHeadFn& onHead, const IndexedDataFn& onData,
                      const IndexedDoneFn& onDone, bool& reusable);
    base::Result<unsigned> performOnce(const base::Context& ctx, Connection& conn,
                                       const Request& req, bool refreshAuth, bool& received,
                                       bool& reusable, const HeadFn& onHead, const DataFn& onData,
                                       bool& unauthorized);

    RestConfig m_cfg;
    ServerURL m_url;
    std::optional<ProxyURL> m_proxy;  // none: straight to the server
    bool m_credentialsWithheld = false;
    std::shared_ptr<boost::asio::ssl::context> m_ssl;
    std::shared_ptr<boost::asio::ssl::context> m_proxySsl;  // an https proxy's
    std::mutex m_mu;
    std::vector<std::unique_ptr<Connection>> m_idle;
};

}  // namespace kubeclient
