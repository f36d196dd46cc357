// HTTP/1.1 to the API server on Boost.Beast and OpenSSL, with kept-alive connections.
#include "kubeclient/transport.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "kubeclient/auth.h"
#include "kubeclient/exec_credential.h"
#include "kubeclient/gzip_reader.h"
#include "kubeclient/proxy_tunnel.h"
#include "kubeclient/socks.h"
#include "kubeclient/tls_config.h"

namespace kubeclient {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

// Carries HTTP requests to one API server over connections it dials, pools and reuses. perform
// takes an idle connection or dials one, then performOnce writes the request and readAnswer parses
// the reply, passing body pieces on as they come; pipeline writes several GETs first, reads the
// answers in order and gives the rest to perform. The flags received, reusable and unauthorized
// travel back up from readAnswer and decide whether a request is repeated and whether its
// connection returns to the pool. The mutex guards the pool alone: a connection in use belongs to
// one call, while settings and TLS contexts stay as create left them.
constexpr size_t kReadChunk = 256 * 1024;
// Bounds the idle pool, not the connections in use: 20 parallel calls may hold 20 connections, of
// which 16 are kept when they finish.
constexpr size_t kMaxIdle = 16;

void setKeepAlive(tcp::socket& s) {
    error_code ec;
    // Results of these options are ignored on purpose of tuning only: a socket that refuses them
    // still carries requests.
    s.set_option(asio::socket_base::keep_alive(true), ec);
    // With nothing arriving for 30 seconds the kernel starts probing the peer, then probes every
    // 30 seconds, so a dead peer is noticed even on a stream that has no silence limit.
    int secs = 30;
    ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
    ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
    // Turns off Nagle's algorithm, which could hold back a small request while earlier data is
    // unacknowledged.
    s.set_option(tcp::no_delay(true), ec);
}

}  // namespace

Transport::Transport(RestConfig cfg, ServerURL url)
    : m_cfg(std::move(cfg)), m_url(std::move(url)) {}

base::Result<std::shared_ptr<Transport>> Transport::create(const RestConfig& cfg) {
    auto url = parseServerURL(cfg.host);
    if (!url) return url.error();
    auto proxy = proxyFor(cfg, *url);
    if (!proxy) return proxy.error();
    RestConfig settings = cfg;
    // Works on the copy, so the caller's cfg keeps its credentials. It has to run before settings
    // moves into the Transport, because authorize later reads m_cfg and must find them gone. For
    // https the && stops before the call and nothing is dropped.
    const bool withheld = url->scheme != "https" && withholdCredentials(settings);
    std::shared_ptr<Transport> t(new Transport(std::move(settings), *url));
    t->m_credentialsWithheld = withheld;
    t->m_proxy = std::move(proxy).value();
    // dialConn dereferences m_proxySsl for an https proxy and m_ssl for an https server without a
    // check, so both must be set here or create must fail. An https server behind an https proxy
    // needs both contexts.
    if (t->m_proxy && t->m_proxy->scheme == "https") {
        auto tls = proxyTlsContext(t->m_cfg);
        if (!tls) return tls.error();
        t->m_proxySsl = std::move(tls).value();
    }
    if (url->scheme == "https") {
        auto tls = serverTlsContext(t->m_cfg);
        if (!tls) return tls.error();
        t->m_ssl = std::move(tls).value();
    }
    return t;
}

std::string Transport::describe(http::verb method, std::string_view path) const {
    std::string m(http::to_string(method));
    for (size_t i = 1; i < m.size(); ++i) m[i] = static_cast<char>(std::tolower(m[i]));
    return m + " \"" + m_url.scheme + "://" + m_url.hostPort() + m_url.pathPrefix +
           std::string(path) + "\"";
}

base::Result<std::unique_ptr<Connection>> Transport::dial(const base::Context& ctx) {
    // Asks for no forwarding, so even a plain http server behind an http proxy is reached through
    // a tunnel and the caller can speak its own protocol on the connection.
    return dialConn(ctx, false);
}

bool Transport::forwarding() const {
    // An http server behind an http or https proxy is asked through the proxy itself, as Go's
    // client does; socks5 always tunnels.
    return m_proxy && m_url.scheme == "http" && m_proxy->scheme != "socks5";
}

base::Result<std::unique_ptr<Connection>> Transport::dialConn(const base::Context& ctx,
                                                              bool forward) {
    if (ctx.done()) return *ctx.err();
    // The caller's wish counts only where forwarding() holds; perform and pipeline can therefore
    // pass true for every server.
    forward = forward && forwarding();
    auto conn = std::make_unique<Connection>();
    const ProxyURL* proxy = m_proxy ? &*m_proxy : nullptr;
    const std::string host = proxy ? proxy->host : m_url.host;
    const std::string port = proxy ? proxy->port : m_url.port;
    // Errors name the address really dialled, which is the proxy's when there is one.
    const std::string where = "dial tcp " + (proxy ? host + ":" + port : m_url.hostPort());
    const TimeLimits limits = timeLimits();

    tcp::resolver resolver(conn->ioc);
    error_code ec;
    tcp::resolver::results_type endpoints;
    resolver.async_resolve(host, port, [&](error_code e, tcp::resolver::results_type r) {
        ec = e;
        endpoints = std::move(r);
    });
    // The handler writes to ec and endpoints on this stack frame, so both are read only after
    // runOps has returned.
    runOps(*conn, ec);
    if (ec) return connectionError(where + ": lookup " + host, ec);
    if (ctx.done()) return *ctx.err();

    conn->plain.emplace(conn->ioc);
    // Declared after conn, so on an error return the watch is destroyed first, while the
    // Connection it was given still exists.
    CancelWatch watch(ctx, *conn);
    // One deadline covers the whole connect, however many addresses the lookup gave.
    conn->plain->expires_after(limits.connect);
    conn->plain->async_connect(endpoints, [&](error_code e, const tcp::endpoint&) { ec = e; });
    runOps(*conn, ec);
    // The context is asked before ec, since a cancelled connect also ends with a socket error and
    // the caller should get the cancellation instead.
    if (ctx.done()) return *ctx.err();
    if (ec) return connectionError(where + ": connect", ec);
    setKeepAlive(conn->plain->socket());

    // Each branch leaves a byte stream to the server, except when forwarding. A plain http proxy
    // with forward matches none of them: nothing is exchanged now, and writeRequest later names
    // the server in the request line.
    if (proxy && proxy->scheme == "socks5") {
        if (auto st = socks5Connect(*conn, *proxy, m_url); !st) return st.error();
    } else if (proxy && proxy->scheme == "https") {
        auto st = httpsTunnel(ctx, *conn, *m_proxySsl, *proxy, forward ? "" : m_url.hostPort(),
                              limits.handshake);
        if (!st) return st.error();
    } else if (proxy && !forward) {
        auto st = httpConnect(conn->ioc, *conn->plain, conn->buffer, *proxy, m_url.hostPort());
        if (ctx.done()) return *ctx.err();
        if (!st) return st.error();
    }
    // Clears the deadline set for the connect, which would otherwise cut off later reads on a
    // connection that lives longer than that.
    conn->plain->expires_never();

    if (m_url.scheme == "https") {
        // The TLS stream takes over the socket, and plain is emptied because only a moved-from
        // stream is left in it. From here on the connection is reached through tls.
        conn->tls.emplace(std::move(*conn->plain), *m_ssl);
        conn->plain.reset();
        SSL* s = conn->tls->native_handle();
        // Has to come before the handshake: the server name goes out in its first message, and the
        // name to check must be known when the certificate arrives. The client certificate below
        // is bound to the same order.
        expectServerName(s, m_cfg, m_url);
        if (m_cfg.exec) {
            // Passing false asks for the credential without forcing a renewal; perform passes true
            // after a refusal.
            auto cred = execCredential(ctx, m_cfg, false);
            if (!cred) return cred.error();
            if (!cred->certData.empty()) {
                auto st = useCredentialCert(s, cred->certData, cred->keyData);
                if (!st) return st.error();
            }
        }
        // The handshake gets its own full limit, counted from here, whatever time the connect
        // took.
        beast::get_lowest_layer(*conn->tls).expires_after(limits.handshake);
        // Bytes a proxy sent after its answer belong to the TLS stream.
        conn->tls->async_handshake(
            ssl::stream_base::client, conn->buffer.data(),
            [&](error_code e, size_t used = 0) {  // default: beast checks the wrong signature
                ec = e;
                // Drops only the bytes the handshake took from the buffer. Left there, they would
                // be read again as the start of the first HTTP answer.
                conn->buffer.consume(used);
            });
        runOps(*conn, ec);
        if (ctx.done()) return *ctx.err();
        if (ec) {
            // A rejected certificate shows up in ec as a general TLS error, so the verify result
            // is asked first for the precise cause. With insecure set that result did not cause
            // the failure, and the later branches report it.
            long verify = SSL_get_verify_result(s);
            if (verify != X509_V_OK && !m_cfg.insecure)
                return base::Error("tls: failed to verify certificate: " +
                                       std::string(X509_verify_cert_error_string(verify)),
                                   base::ErrorKind::Unavailable);
            if (ec == beast::error::timeout)
                return base::Error("net/http: TLS handshake timeout",
                                   base::ErrorKind::DeadlineExceeded);
            return connectionError("tls", ec);
        }
        beast::get_lowest_layer(*conn->tls).expires_never();
    }
    return conn;
}

base::Error Transport::noAnswer(std::string_view what, std::chrono::milliseconds limit) const {
    return noAnswerError(what, m_url, limit);
}

base::Error Transport::ended(const base::Context& ctx, std::string_view what,
                             uint64_t received) const {
    return endedError(ctx, what, m_url, received);
}

base::Status Transport::authorize(const base::Context& ctx, http::fields& headers, bool refresh) {
    return authorizeRequest(ctx, m_cfg, headers, refresh);
}

std::unique_ptr<Connection> Transport::takeIdle() {
    std::lock_guard lock(m_mu);
    if (m_idle.empty()) return nullptr;
    // Takes the connection returned last, which has had the least time to be closed by the server.
    // Ownership moves to the caller, so no other thread can get the same one.
    auto c = std::move(m_idle.back());
    m_idle.pop_back();
    return c;
}

void Transport::putIdle(std::unique_ptr<Connection> conn) {
    std::lock_guard lock(m_mu);
    // When 16 are already idle, conn is not stored and closes as the parameter is destroyed.
    if (m_idle.size() < kMaxIdle) m_idle.push_back(std::move(conn));
}

base::Status Transport::writeRequest(const base::Context& ctx, Connection& conn, const Request& r) {
    const std::string target = m_url.pathPrefix + r.path;
    http::request<http::string_body> req{
        r.method, forwarding() ? "http://" + m_url.hostHeader() + target : target, 11};
    req.set(http::field::host, m_url.hostHeader());
    // Only a forwarded request carries the proxy's credentials. In a tunnel this header would
    // reach the API server instead of the proxy.
    if (forwarding() && m_proxy->hasUser)
        req.set(http::field::proxy_authorization, "Basic " + m_proxy->auth);
    req.set(http::field::accept, r.accept);
    req.set(http::field::user_agent, "tavelund/0.1");
    // Sets the header by hand because Beast does not inflate bodies; readAnswer does it when the
    // answer says it is gzip.
    if (!m_cfg.disableCompression) req.set(http::field::accept_encoding, "gzip");
    // A content type alone is enough to enter, so a request with an empty body can still state its
    // type. A body without one is sent as application/json.
    if (!r.body.empty() || !r.contentType.empty()) {
        req.set(http::field::content_type,
                r.contentType.empty() ? "application/json" : r.contentType);
        req.body() = r.body;
    }
    req.keep_alive(true);
    // Derives the length headers from the body, so it must follow the assignment of the body.
    req.prepare_payload();
    auto st = authorize(ctx, req.base(), false);
    if (!st) return st.error();

    error_code ec;
    // A server that stops reading fills the socket buffers; the write must end too.
    const auto silence = timeLimits().silence;
    runLimited(conn, silence, ec, [&](auto& stream) {
        http::async_write(stream, req, [&](error_code e, size_t) { ec = e; });
    });
    stopIdle(conn);
    const std::string what = describe(r.method, r.path);
    // Cancellation comes first, then the limit, then other errors. The order matters to callers:
    // pipelineOn treats DeadlineExceeded as a silent server and does not ask again.
    if (ctx.done()) return ended(ctx, what);
    if (ec == beast::error::timeout) return noAnswer(what, silence);
    if (ec) return connectionError(what, ec);
    return base::ok();
}

base::Result<unsigned> Transport::readAnswer(const base::Context& ctx, Connection& conn,
                                             const Request& r, bool retriedAuth, bool& received,
                                             bool& reusable, const HeadFn& onHead,
                                             const DataFn& onData, bool& unauthorized) {
    const std::string what = describe(r.method, r.path);
    const auto silence = timeLimits().silence;
    // The server may be silent for at most the silence limit at a time; a stream waits as long
    // as the server keeps it open.
    const auto limit = r.stream ? std::nullopt : std::optional(silence);
    auto failure = [&](const error_code& e) {
        stopIdle(conn);
        if (e == beast::error::timeout) return noAnswer(what, silence);
        return connectionError(what, e);
    };
    error_code ec;
    http::response_parser<http::buffer_body> p;
    // Lifts Beast's default limit on response bodies, which a large list or a long log stream
    // would exceed.
    p.body_limit(boost::none);
    size_t headBytes = 0;
    uint64_t got = 0;  // bytes of this answer so far, as they came over the wire
    for (;;) {
        // The header may come in several pieces. The parser keeps what it has between rounds, and
        // headBytes adds up each round's share: 100 bytes and then 80 make 180.
        readNow(conn,
                [&](auto& stream) { headBytes += http::read_header(stream, conn.buffer, p, ec); });
        if (ec != asio::error::would_block) break;
        waitReadable(conn, limit, ec);
        if (ec) break;
    }
    got = headBytes;
    // Counts bytes parsed and bytes still waiting in the buffer: 180 of header and 20 unparsed are
    // reported as 200.
    if (ctx.done()) return ended(ctx, what, got + conn.buffer.size());
    // Tells perform and pipelineOn whether the server began to answer. Part of a header is enough,
    // and it must be set before the failure return, since a repeat is allowed only when no byte
    // came.
    received = headBytes > 0 || conn.buffer.size() > 0;
    if (ec) return failure(ec);
    received = true;
    const unsigned status = p.get().result_int();
    // The first 401 under an exec plugin is not shown to the caller: onHead is skipped and the
    // body is read but dropped, so the caller sees just the answer to the retry. A second 401 is
    // delivered like any other status.
    const bool discard = status == 401 && m_cfg.exec && !retriedAuth;
    // An answer the server compressed is inflated as it arrives.
    std::optional<GzipReader> gunzip;
    if (auto it = p.get().find(http::field::content_encoding);
        it != p.get().end() && isGzip(it->value()))
        gunzip.emplace(what);
    if (discard)
        unauthorized = true;
    else if (onHead)
        onHead(status, p.get().base());

    // The body collects in buf and goes on when buf is full, before each wait for the server and
    // at its end, so a stream's pieces arrive as soon as the server sent them.
    std::unique_ptr<char[]> buf(new char[kReadChunk]);
    auto& body = p.get().body();
    body.data = buf.get();
    body.size = kReadChunk;
    auto handOn = [&]() -> base::Status {
        // Beast lowers body.size as it fills the buffer, so the difference is what has been
        // collected: 262144 - 261144 = 1000 bytes. Data and size are reset before delivery, which
        // is fine as the piece is used up before the next read writes to buf.
        const size_t n = kReadChunk - body.size;
        body.data = buf.get();
        body.size = kReadChunk;
        if (n == 0 || discard) return base::ok();
        auto deliver = [&](std::string_view data) -> base::Status {
            // An error from onData ends the transfer here. reusable is then still false, so a
            // connection with an unread rest of the body is not pooled.
            return onData ? onData(data) : base::ok();
        };
        const std::string_view piece(buf.get(), n);
        return gunzip ? gunzip->write(piece, deliver) : deliver(piece);
    };
    // Each read parses all it brought, every chunk of it.
    p.eager(true);
    while (!p.is_done()) {
        readNow(conn, [&](auto& stream) { got += http::read_some(stream, conn.buffer, p, ec); });
        // need_buffer means that buf is full, not that the read failed. The check of body.size
        // below empties it before the next read.
        if (ec == http::error::need_buffer) ec = {};
        if (ec == asio::error::would_block) {
            if (auto ds = handOn(); !ds) return ds.error();
            // Replaces would_block in ec with the outcome of the wait, so the check below sees a
            // timeout or a broken connection but not the harmless would_block.
            waitReadable(conn, limit, ec);
        }
        if (ctx.done()) return ended(ctx, what, got + conn.buffer.size());
        if (ec) return failure(ec);
        if (body.size == 0)
            if (auto ds = handOn(); !ds) return ds.error();
    }
    // Passes on what the last read left in buf; finish must come after it, or the inflater would
    // lack the end of its input.
    if (auto ds = handOn(); !ds) return ds.error();
    if (gunzip && !discard)
        if (auto st = gunzip->finish(); !st) return st.error();
    stopIdle(conn);
    // Reached only after the whole body was read. Every earlier return leaves the callers' false
    // in place, because leftover bytes would be taken for the next answer.
    reusable = p.get().keep_alive();
    return status;
}

base::Result<unsigned> Transport::performOnce(const base::Context& ctx, Connection& conn,
                                              const Request& r, bool retriedAuth, bool& received,
                                              bool& reusable, const HeadFn& onHead,
                                              const DataFn& onData, bool& unauthorized) {
    // Spans both writing and reading, so a cancelled context can interrupt either one.
    CancelWatch watch(ctx, conn);
    if (auto st = writeRequest(ctx, conn, r); !st) return st.error();
    return readAnswer(ctx, conn, r, retriedAuth, received, reusable, onHead, onData, unauthorized);
}

base::Result<unsigned> Transport::perform(const base::Context& ctx, const Request& req,
                                          const HeadFn& onHead, const DataFn& onData,
                                          bool keepAlive) {
    bool retriedAuth = false;
    const std::string what = describe(req.method, req.path);
    // Four rounds cover, for example, two stale pooled connections, a new one that answers 401,
    // and the retry with a renewed credential. A round that ends in continue destroys its
    // connection.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // An action whose budget is spent asks nothing more: its calls fail at once.
        if (ctx.done()) return ended(ctx, what);
        auto conn = takeIdle();
        const bool reused = conn != nullptr;
        if (!conn) {
            auto d = dialConn(ctx, true);
            if (!d)
                return ctx.done() ? ended(ctx, what) : base::Error::wrap(what + ": ", d.error());
            conn = std::move(d).value();
        }
        bool received = false, reusable = false, unauthorized = false;
        auto r = performOnce(ctx, *conn, req, retriedAuth, received, reusable, onHead, onData,
                             unauthorized);
        // Checked before r, so a refused credential is renewed even if reading the body of that
        // 401 failed. retriedAuth limits this to one renewal per call.
        if (unauthorized && !retriedAuth) {
            // The plugin's credential was refused: run it again once and retry on a new
            // connection, which also carries a refreshed client certificate.
            auto cred = execCredential(ctx, m_cfg, true);
            if (!cred) return cred.error();
            retriedAuth = true;
            continue;
        }
        // Since received is false in the repeated case, neither onHead nor onData has run, and the
        // caller sees no answer twice. A failure on a new connection is final.
        if (!r) {
            // A kept-alive connection the server had already closed: try again on a new one. A
            // server that let the limit pass has had its chance.
            if (reused && !received && !ctx.done() &&
                !r.error().is(base::ErrorKind::DeadlineExceeded))
                continue;
            return r.error();
        }
        if (keepAlive && reusable && !ctx.done()) putIdle(std::move(conn));
        return r;
    }
    return base::Error(describe(req.method, req.path) + ": too many retries");
}

size_t Transport::pipelineOn(const base::Context& ctx, Connection& conn,
                             const std::vector<Request>& reqs, const IndexedHeadFn& onHead,
                             const IndexedDataFn& onData, const IndexedDoneFn& onDone,
                             bool& reusable) {
    CancelWatch watch(ctx, conn);
    // A silent server stays silent: asking again one by one would wait the limit once more
    // for every request, so the rest fail with the same kind of error at once.
    auto silentFrom = [&](size_t i, base::Error first) {
        // With i = 2 of 5 requests, 2 gets the error itself, 3 and 4 get one of their own, and the
        // result 5 tells pipeline that none is left to ask again.
        const auto limit = timeLimits().silence;
        onDone(i, std::move(first));
        for (size_t j = i + 1; j < reqs.size(); ++j) {
            const std::string what = describe(reqs[j].method, reqs[j].path);
            onDone(j, ctx.done() ? ended(ctx, what) : noAnswer(what, limit));
        }
        return reqs.size();
    };
    // All requests are written before the first answer is read. If a write fails for another
    // reason than the limit, 0 is returned with no onDone called, so all of them go through
    // perform.
    for (const auto& r : reqs) {
        auto written = writeRequest(ctx, conn, r);
        if (!written && written.error().is(base::ErrorKind::DeadlineExceeded))
            return silentFrom(0, written.error());
        if (!written) return 0;
    }
    for (size_t i = 0; i < reqs.size(); ++i) {
        bool received = false, unauthorized = false;
        // Reset for each answer, so what the caller sees in the end is the state after the last
        // one read.
        reusable = false;
        auto st = readAnswer(
            ctx, conn, reqs[i], false, received, reusable,
            [&](unsigned code, const http::fields& h) { onHead(i, code, h); },
            [&](std::string_view data) { return onData(i, data); }, unauthorized);
        if (!st && st.error().is(base::ErrorKind::DeadlineExceeded))
            return silentFrom(i, st.error());
        // Nothing of this answer came, or it was a refused credential to renew: the rest go
        // one by one.
        if (!received || unauthorized) return i;
        // Noted before st is moved into onDone, after which it can no longer be asked.
        const bool failed = !st;
        onDone(i, std::move(st));
        // After a failure, or when the server will close, later answers cannot be read here.
        // Stopping after i = 1 returns 2, and request 2 is the first to be repeated.
        if (failed || !reusable) return i + 1;
    }
    return reqs.size();
}

void Transport::pipeline(const base::Context& ctx, const std::vector<Request>& reqs,
                         const IndexedHeadFn& onHead, const IndexedDataFn& onData,
                         const IndexedDoneFn& onDone) {
    const bool safe = std::all_of(reqs.begin(), reqs.end(), [](const Request& r) {
        return r.method == http::verb::get && r.body.empty();
    });
    size_t answered = 0;
    std::optional<base::Error> dialFailed;
    // A single request gains nothing from pipelining and goes straight to perform, which also
    // handles renewal and retries.
    if (safe && reqs.size() > 1 && !ctx.done()) {
        auto conn = takeIdle();
        if (!conn) {
            if (auto d = dialConn(ctx, true))
                conn = std::move(d).value();
            else
                dialFailed = d.error();
        }
        if (conn) {
            bool reusable = false;
            answered = pipelineOn(ctx, *conn, reqs, onHead, onData, onDone, reusable);
            // Pooled only when every answer was read: an answer still on its way would be handed
            // to the next user of the connection.
            if (answered == reqs.size() && reusable && !ctx.done()) putIdle(std::move(conn));
        }
    }
    // What the pipeline did not answer goes again on its own; GETs are safe to repeat. A dial
    // that failed would fail (or time out) the same way for each of them.
    for (size_t i = answered; i < reqs.size(); ++i) {
        // answered is still 0 here, so each request gets the dial error under its own method and
        // URL, or the context's error when that has ended.
        if (dialFailed) {
            const std::string what = describe(reqs[i].method, reqs[i].path);
            onDone(i, ctx.done() ? ended(ctx, what) : base::Error::wrap(what + ": ", *dialFailed));
            continue;
        }
        onDone(i,
               perform(
                   ctx, reqs[i], [&](unsigned code, const http::fields& h) { onHead(i, code, h); },
                   [&](std::string_view data) { return onData(i, data); }));
    }
}

}  // namespace kubeclient
