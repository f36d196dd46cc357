// HTTP/1.1 to the API server on Boost.Beast and OpenSSL, with kept-alive connections.
#include "kubeclient/transport.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "base/base64.h"
#include "base/cert_cache.h"
#include "base/fileutil.h"
#include "base/openssl_error.h"
#include "base/regular_file.h"
#include "base/textfmt.h"
#include "base/timefmt.h"
#include "kubeclient/exec_credential.h"
#include "kubeclient/gzip_reader.h"
#include "kubeclient/proxy_tunnel.h"
#include "kubeclient/rest.h"
#include "kubeclient/socks.h"

namespace kubeclient {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr size_t kReadChunk = 256 * 1024;
constexpr size_t kMaxIdle = 16;
constexpr size_t kMaxRefusal = 64 * 1024;

std::mutex g_limitsMu;
TimeLimits g_limits;

bool isIP(const std::string& host) {
    error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

void setKeepAlive(tcp::socket& s) {
    error_code ec;
    s.set_option(asio::socket_base::keep_alive(true), ec);
    int secs = 30;
    ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
    ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
    s.set_option(tcp::no_delay(true), ec);
}

// useCredentialCert puts an exec plugin's client certificate and key on one TLS session.
base::Status useCredentialCert(SSL* ssl, const std::string& certPem, const std::string& keyPem) {
    BIO* cb = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO* kb = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    bool good = cert && key && SSL_use_certificate(ssl, cert) == 1 &&
                SSL_use_PrivateKey(ssl, key) == 1 && SSL_check_private_key(ssl) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!good) return base::Error("exec plugin client certificate: " + base::opensslError());
    return base::ok();
}

// waitIdle waits for c's idle deadline; a wait that ends before a deadline that moved meanwhile
// waits again, and one that ends after it cancels the connection's operations.
void waitIdle(Connection& c) {
    c.idleWait = ++c.idleWaits;
    c.idleTimer.expires_at(c.idleDeadline);
    c.idleTimer.async_wait([&c, wait = c.idleWait](const error_code& e) {
        if (e || wait != c.idleWait) return;
        c.idleWait = 0;
        if (std::chrono::steady_clock::now() < c.idleDeadline) return waitIdle(c);
        c.idleExpired = true;
        error_code ignored;
        c.tcp().socket().cancel(ignored);
    });
}

// stopIdle ends c's idle limit.
void stopIdle(Connection& c) {
    if (c.idleWait == 0) return;
    c.idleWait = 0;
    c.idleTimer.cancel();
}

// armIdle gives the server limit from now (none: no limit) for the operation about to start.
void armIdle(Connection& c, const std::optional<std::chrono::milliseconds>& limit) {
    if (!limit) return stopIdle(c);
    c.idleDeadline = std::chrono::steady_clock::now() + *limit;
    if (c.idleWait == 0) waitIdle(c);
}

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
void runLimited(Connection& conn, std::optional<std::chrono::milliseconds> limit, error_code& ec,
                Start&& start) {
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
        error_code ignored;
        socket.non_blocking(true, ignored);
    }
    conn.tls ? read(*conn.tls) : read(*conn.plain);
}

// waitReadable waits once until conn's socket has something to read (bytes, its end or an
// error), at most limit from now (none: as long as it stays open). Each wait starts the limit
// anew, so it counts the time without a byte, not the time a whole answer takes. Fails with
// beast's timeout past the limit, and with the socket's error once a cancel closed it.
void waitReadable(Connection& c, const std::optional<std::chrono::milliseconds>& limit,
                  error_code& ec) {
    c.idleExpired = false;
    armIdle(c, limit);
    c.tcp().socket().async_wait(tcp::socket::wait_read, [&ec](const error_code& e) { ec = e; });
    runOps(c, ec);
    if (ec && c.idleExpired) ec = beast::error::timeout;
}

bool headerNameChar(unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// extraHeader returns the header kubectl sends for an as-user-extra key: the bytes a header name
// cannot hold, and "%", percent-encoded, in Go's canonical letter case.
std::string extraHeader(std::string_view key) {
    std::string name = "Impersonate-Extra-";
    for (unsigned char c : key) {
        if (headerNameChar(c) && c != '%') {
            name.push_back(static_cast<char>(c));
        } else {
            static const char* hex = "0123456789ABCDEF";
            name += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    bool upper = true;
    for (char& c : name) {
        c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                    : std::tolower(static_cast<unsigned char>(c)));
        upper = c == '-';
    }
    return name;
}

// addRoots adds the PEM certificates of caData to ctx's trust store; returns how many.
int addRoots(SSL_CTX* ctx, const std::string& caData) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    BIO* bio = BIO_new_mem_buf(caData.data(), static_cast<int>(caData.size()));
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, cert) == 1) ++added;
        X509_free(cert);
    }
    BIO_free(bio);
    ERR_clear_error();
    return added;
}

// withholdCredentials drops what would go in clear text to a plain http server: the token, basic
// credentials and the exec plugin (which then never runs), and the client certificate, which
// only TLS can present. Returns whether there was any.
bool withholdCredentials(RestConfig& cfg) {
    const bool any = !cfg.bearerToken.empty() || !cfg.bearerTokenFile.empty() ||
                     !cfg.username.empty() || !cfg.password.empty() || cfg.exec.has_value() ||
                     !cfg.certData.empty();
    cfg.certData.clear();
    cfg.keyData.clear();
    cfg.bearerToken.clear();
    cfg.bearerTokenFile.clear();
    cfg.username.clear();
    cfg.password.clear();
    cfg.exec.reset();
    return any;
}

// receivedText words a byte count as "812 B", "12.3 kB" or "12.3 MB".
std::string receivedText(uint64_t bytes) {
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

}  // namespace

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
    ec = boost::asio::error::would_block;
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
            if (*live) state->close();
        });
    });
}

CancelWatch::~CancelWatch() {
    m_reg.reset();
    std::lock_guard lock(m_state->mu);
    m_state->ioc = nullptr;
    *m_live = false;
}

Transport::Transport(RestConfig cfg, ServerURL url)
    : m_cfg(std::move(cfg)), m_url(std::move(url)) {}

base::Result<std::shared_ptr<Transport>> Transport::create(const RestConfig& cfg) {
    auto url = parseServerURL(cfg.host);
    if (!url) return url.error();
    auto proxy = proxyFor(cfg, *url);
    if (!proxy) return proxy.error();
    RestConfig settings = cfg;
    const bool withheld = url->scheme != "https" && withholdCredentials(settings);
    std::shared_ptr<Transport> t(new Transport(std::move(settings), *url));
    t->m_credentialsWithheld = withheld;
    t->m_proxy = std::move(proxy).value();
    if (t->m_proxy && t->m_proxy->scheme == "https") {
        auto st = t->prepareProxyTLS();
        if (!st) return st.error();
    }
    if (url->scheme == "https") {
        auto st = t->prepareTLS();
        if (!st) return st.error();
    }
    return t;
}

base::Status Transport::prepareTLS() {
    if (m_cfg.insecure && !m_cfg.caData.empty())
        return base::Error(
            "specifying a root certificates file with the insecure flag is not allowed");
    m_ssl = std::make_shared<ssl::context>(ssl::context::tls_client);
    SSL_CTX* ctx = m_ssl->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (m_cfg.insecure) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        if (!m_cfg.caData.empty()) {
            if (addRoots(ctx, m_cfg.caData) == 0)
                return base::Error("unable to load root certificates: no PEM certificate found");
        } else if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
            return base::Error("unable to load system root certificates: " + base::opensslError());
        }
    }
    if (!m_cfg.certData.empty()) {
        error_code ec;
        m_ssl->use_certificate_chain(asio::buffer(m_cfg.certData), ec);
        if (!ec) m_ssl->use_private_key(asio::buffer(m_cfg.keyData), ssl::context::pem, ec);
        if (ec)
            return base::Error("load client certificate and key: " + base::toLower(ec.message()));
        if (SSL_CTX_check_private_key(ctx) != 1)
            return base::Error("load client certificate and key: private key does not match");
    }
    // Parallel handshakes share these certificates; OpenSSL's lazily filled cache in them is
    // filled now, so that they only read it.
    STACK_OF(X509)* chain = nullptr;
    SSL_CTX_get0_chain_certs(ctx, &chain);
    base::primeCertificateCaches(SSL_CTX_get_cert_store(ctx), SSL_CTX_get0_certificate(ctx), chain);
    return base::ok();
}

base::Status Transport::prepareProxyTLS() {
    // The proxy is checked against the kubeconfig's roots as the server is (the system's when it
    // names none), and always: insecure-skip-tls-verify is about the server.
    m_proxySsl = std::make_shared<ssl::context>(ssl::context::tls_client);
    SSL_CTX* ctx = m_proxySsl->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (m_cfg.caData.empty()) {
        if (SSL_CTX_set_default_verify_paths(ctx) != 1)
            return base::Error("unable to load system root certificates: " + base::opensslError());
        return base::ok();
    }
    addRoots(ctx, m_cfg.caData);
    return base::ok();
}

std::string Transport::describe(http::verb method, std::string_view path) const {
    std::string m(http::to_string(method));
    for (size_t i = 1; i < m.size(); ++i) m[i] = static_cast<char>(std::tolower(m[i]));
    return m + " \"" + m_url.scheme + "://" + m_url.hostPort() + m_url.pathPrefix +
           std::string(path) + "\"";
}

base::Status Transport::authorize(const base::Context& ctx, http::fields& headers, bool refresh) {
    if (!m_cfg.impersonateUser.empty()) {
        headers.set("Impersonate-User", m_cfg.impersonateUser);
        if (!m_cfg.impersonateUID.empty()) headers.set("Impersonate-Uid", m_cfg.impersonateUID);
        for (const auto& g : m_cfg.impersonateGroups) headers.insert("Impersonate-Group", g);
        for (const auto& [key, values] : m_cfg.impersonateExtra)
            for (const auto& v : values) headers.insert(extraHeader(key), v);
    }
    if (m_cfg.exec) {
        auto cred = execCredential(ctx, m_cfg, refresh);
        if (!cred) return cred.error();
        if (!headerSafe(cred->token))
            return base::Error("exec plugin: the token holds a control character");
        if (!cred->token.empty()) headers.set(http::field::authorization, "Bearer " + cred->token);
        return base::ok();
    }
    if (!m_cfg.bearerTokenFile.empty()) {
        auto token = base::readRegularFile(m_cfg.bearerTokenFile, base::kConfigFileLimit);
        if (token) {
            const std::string_view value = base::trimSpace(*token);
            if (!headerSafe(value))
                return base::Error("read token file: the token holds a control character");
            headers.set(http::field::authorization, "Bearer " + std::string(value));
            return base::ok();
        }
        if (m_cfg.bearerToken.empty()) return base::Error::wrap("read token file: ", token.error());
    }
    if (!m_cfg.bearerToken.empty()) {
        headers.set(http::field::authorization, "Bearer " + m_cfg.bearerToken);
    } else if (!m_cfg.username.empty() || !m_cfg.password.empty()) {
        headers.set(http::field::authorization,
                    "Basic " + base::base64Encode(m_cfg.username + ":" + m_cfg.password));
    }
    return base::ok();
}

base::Result<std::unique_ptr<Connection>> Transport::dial(const base::Context& ctx) {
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
    forward = forward && forwarding();
    auto conn = std::make_unique<Connection>();
    const ProxyURL* proxy = m_proxy ? &*m_proxy : nullptr;
    const std::string host = proxy ? proxy->host : m_url.host;
    const std::string port = proxy ? proxy->port : m_url.port;
    const std::string where = "dial tcp " + (proxy ? host + ":" + port : m_url.hostPort());
    const TimeLimits limits = timeLimits();

    tcp::resolver resolver(conn->ioc);
    error_code ec;
    tcp::resolver::results_type endpoints;
    resolver.async_resolve(host, port, [&](error_code e, tcp::resolver::results_type r) {
        ec = e;
        endpoints = std::move(r);
    });
    runOps(*conn, ec);
    if (ec) return connectionError(where + ": lookup " + host, ec);
    if (ctx.done()) return *ctx.err();

    conn->plain.emplace(conn->ioc);
    CancelWatch watch(ctx, *conn);
    conn->plain->expires_after(limits.connect);
    conn->plain->async_connect(endpoints, [&](error_code e, const tcp::endpoint&) { ec = e; });
    runOps(*conn, ec);
    if (ctx.done()) return *ctx.err();
    if (ec) return connectionError(where + ": connect", ec);
    setKeepAlive(conn->plain->socket());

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
    conn->plain->expires_never();

    if (m_url.scheme == "https") {
        conn->tls.emplace(std::move(*conn->plain), *m_ssl);
        conn->plain.reset();
        SSL* s = conn->tls->native_handle();
        std::string name = m_cfg.tlsServerName.empty() ? m_url.host : m_cfg.tlsServerName;
        bool nameIsIP = m_cfg.tlsServerName.empty() ? m_url.hostIsIP : isIP(name);
        if (!nameIsIP) SSL_set_tlsext_host_name(s, name.c_str());
        if (!m_cfg.insecure) {
            X509_VERIFY_PARAM* param = SSL_get0_param(s);
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            if (nameIsIP)
                X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
            else
                X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0);
        }
        if (m_cfg.exec) {
            auto cred = execCredential(ctx, m_cfg, false);
            if (!cred) return cred.error();
            if (!cred->certData.empty()) {
                auto st = useCredentialCert(s, cred->certData, cred->keyData);
                if (!st) return st.error();
            }
        }
        beast::get_lowest_layer(*conn->tls).expires_after(limits.handshake);
        // Bytes a proxy sent after its answer belong to the TLS stream.
        conn->tls->async_handshake(
            ssl::stream_base::client, conn->buffer.data(),
            [&](error_code e, size_t used = 0) {  // default: beast checks the wrong signature
                ec = e;
                conn->buffer.consume(used);
            });
        runOps(*conn, ec);
        if (ctx.done()) return *ctx.err();
        if (ec) {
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
    return base::Error(std::string(what) + ": no answer from " + m_url.scheme + "://" +
                           m_url.hostPort() + " within " + base::formatDuration(limit),
                       base::ErrorKind::DeadlineExceeded);
}

base::Error Transport::stillAnswering(std::string_view what, std::chrono::milliseconds limit,
                                      uint64_t received) const {
    return base::Error(std::string(what) + ": " + m_url.scheme + "://" + m_url.hostPort() +
                           " was still answering after " + base::formatDuration(limit) + " (" +
                           receivedText(received) + " received)",
                       base::ErrorKind::DeadlineExceeded);
}

base::Error Transport::ended(const base::Context& ctx, std::string_view what,
                             uint64_t received) const {
    base::Error why =
        ctx.err().value_or(base::Error("context canceled", base::ErrorKind::Canceled));
    if (!why.is(base::ErrorKind::DeadlineExceeded)) return why;
    auto limit = ctx.limit();
    if (!limit) return why;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*limit);
    return received > 0 ? stillAnswering(what, ms, received) : noAnswer(what, ms);
}

std::unique_ptr<Connection> Transport::takeIdle() {
    std::lock_guard lock(m_mu);
    if (m_idle.empty()) return nullptr;
    auto c = std::move(m_idle.back());
    m_idle.pop_back();
    return c;
}

void Transport::putIdle(std::unique_ptr<Connection> conn) {
    std::lock_guard lock(m_mu);
    if (m_idle.size() < kMaxIdle) m_idle.push_back(std::move(conn));
}

base::Status Transport::writeRequest(const base::Context& ctx, Connection& conn, const Request& r) {
    const std::string target = m_url.pathPrefix + r.path;
    http::request<http::string_body> req{
        r.method, forwarding() ? "http://" + m_url.hostHeader() + target : target, 11};
    req.set(http::field::host, m_url.hostHeader());
    if (forwarding() && m_proxy->hasUser)
        req.set(http::field::proxy_authorization, "Basic " + m_proxy->auth);
    req.set(http::field::accept, r.accept);
    req.set(http::field::user_agent, "tavelund/0.1");
    if (!m_cfg.disableCompression) req.set(http::field::accept_encoding, "gzip");
    if (!r.body.empty() || !r.contentType.empty()) {
        req.set(http::field::content_type,
                r.contentType.empty() ? "application/json" : r.contentType);
        req.body() = r.body;
    }
    req.keep_alive(true);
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
    p.body_limit(boost::none);
    size_t headBytes = 0;
    uint64_t got = 0;  // bytes of this answer so far, as they came over the wire
    for (;;) {
        readNow(conn,
                [&](auto& stream) { headBytes += http::read_header(stream, conn.buffer, p, ec); });
        if (ec != asio::error::would_block) break;
        waitReadable(conn, limit, ec);
        if (ec) break;
    }
    got = headBytes;
    if (ctx.done()) return ended(ctx, what, got + conn.buffer.size());
    received = headBytes > 0 || conn.buffer.size() > 0;
    if (ec) return failure(ec);
    received = true;
    const unsigned status = p.get().result_int();
    const bool discard = status == 401 && m_cfg.exec && !retriedAuth;
    // A refusal of a server we sent no credentials to says why we sent none.
    const bool refusedInClear = status == 401 && m_credentialsWithheld;
    std::string refusal;
    // An answer the server compressed is inflated as it arrives.
    std::optional<GzipReader> gunzip;
    if (auto it = p.get().find(http::field::content_encoding);
        it != p.get().end() && isGzip(it->value()))
        gunzip.emplace(what);
    if (discard)
        unauthorized = true;
    else if (onHead && !refusedInClear)
        onHead(status, p.get().base());

    // The body collects in buf and goes on when buf is full, before each wait for the server and
    // at its end, so a stream's pieces arrive as soon as the server sent them.
    std::unique_ptr<char[]> buf(new char[kReadChunk]);
    auto& body = p.get().body();
    body.data = buf.get();
    body.size = kReadChunk;
    auto handOn = [&]() -> base::Status {
        const size_t n = kReadChunk - body.size;
        body.data = buf.get();
        body.size = kReadChunk;
        if (n == 0 || discard) return base::ok();
        auto deliver = [&](std::string_view data) -> base::Status {
            if (refusedInClear) {
                if (refusal.size() < kMaxRefusal) refusal.append(data);
                return base::ok();
            }
            return onData ? onData(data) : base::ok();
        };
        const std::string_view piece(buf.get(), n);
        return gunzip ? gunzip->write(piece, deliver) : deliver(piece);
    };
    // Each read parses all it brought, every chunk of it.
    p.eager(true);
    while (!p.is_done()) {
        readNow(conn, [&](auto& stream) { got += http::read_some(stream, conn.buffer, p, ec); });
        if (ec == http::error::need_buffer) ec = {};
        if (ec == asio::error::would_block) {
            if (auto ds = handOn(); !ds) return ds.error();
            waitReadable(conn, limit, ec);
        }
        if (ctx.done()) return ended(ctx, what, got + conn.buffer.size());
        if (ec) return failure(ec);
        if (body.size == 0)
            if (auto ds = handOn(); !ds) return ds.error();
    }
    if (auto ds = handOn(); !ds) return ds.error();
    if (gunzip && !discard)
        if (auto st = gunzip->finish(); !st) return st.error();
    stopIdle(conn);
    reusable = p.get().keep_alive();
    if (refusedInClear) {
        const base::Error refused = statusError(status, refusal);
        return base::Error(refused.text() + ": credentials are not sent over plain http to " +
                               m_url.scheme + "://" + m_url.hostPort(),
                           refused.kind());
    }
    return status;
}

base::Result<unsigned> Transport::performOnce(const base::Context& ctx, Connection& conn,
                                              const Request& r, bool retriedAuth, bool& received,
                                              bool& reusable, const HeadFn& onHead,
                                              const DataFn& onData, bool& unauthorized) {
    CancelWatch watch(ctx, conn);
    if (auto st = writeRequest(ctx, conn, r); !st) return st.error();
    return readAnswer(ctx, conn, r, retriedAuth, received, reusable, onHead, onData, unauthorized);
}

base::Result<unsigned> Transport::perform(const base::Context& ctx, const Request& req,
                                          const HeadFn& onHead, const DataFn& onData,
                                          bool keepAlive) {
    bool retriedAuth = false;
    const std::string what = describe(req.method, req.path);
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
        if (unauthorized && !retriedAuth) {
            // The plugin's credential was refused: run it again once and retry on a new
            // connection, which also carries a refreshed client certificate.
            auto cred = execCredential(ctx, m_cfg, true);
            if (!cred) return cred.error();
            retriedAuth = true;
            continue;
        }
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
        const auto limit = timeLimits().silence;
        onDone(i, std::move(first));
        for (size_t j = i + 1; j < reqs.size(); ++j) {
            const std::string what = describe(reqs[j].method, reqs[j].path);
            onDone(j, ctx.done() ? ended(ctx, what) : noAnswer(what, limit));
        }
        return reqs.size();
    };
    for (const auto& r : reqs) {
        auto written = writeRequest(ctx, conn, r);
        if (!written && written.error().is(base::ErrorKind::DeadlineExceeded))
            return silentFrom(0, written.error());
        if (!written) return 0;
    }
    for (size_t i = 0; i < reqs.size(); ++i) {
        bool received = false, unauthorized = false;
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
        const bool failed = !st;
        onDone(i, std::move(st));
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
            if (answered == reqs.size() && reusable && !ctx.done()) putIdle(std::move(conn));
        }
    }
    // What the pipeline did not answer goes again on its own; GETs are safe to repeat. A dial
    // that failed would fail (or time out) the same way for each of them.
    for (size_t i = answered; i < reqs.size(); ++i) {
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
