// Exec over WebSocket: upgrade, then demultiplex the channels until the server closes.
#include "kubeclient/exec.h"

#include <atomic>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "base/json.h"
#include "base/textfmt.h"
#include "kubeclient/exec_credential.h"

namespace kubeclient {

namespace websocket = boost::beast::websocket;
namespace json = base::json;
using boost::system::error_code;

namespace {

constexpr const char* kProtocols = "v5.channel.k8s.io, v4.channel.k8s.io";
// A server or proxy may claim any message length; no single message may make us allocate more.
constexpr std::size_t kMaxMessage = 16u << 20;
// Output is read in pieces of at most this size, whatever a message's length.
constexpr std::size_t kReadPiece = 64u << 10;

std::atomic<std::size_t> g_outputLimit{16u << 20};

// statusOutcome reads the status channel's Status into out.
void statusOutcome(const std::string& text, ExecOutput& out) {
    if (base::trimSpace(text).empty()) return;
    auto v = base::parseJson(text);
    if (!v || !v->is_object()) {
        out.exitError = base::Error("exec: invalid status: " + std::string(base::trimSpace(text)));
        return;
    }
    const auto& o = v->get_object();
    auto str = [](const json::object& x, std::string_view k) {
        auto* f = x.if_contains(k);
        return f && f->is_string() ? std::string(f->get_string()) : std::string();
    };
    if (str(o, "status") == "Success") return;
    if (str(o, "reason") == "NonZeroExitCode") {
        if (auto* d = o.if_contains("details"); d && d->is_object()) {
            if (auto* causes = d->get_object().if_contains("causes");
                causes && causes->is_array()) {
                for (const auto& c : causes->get_array()) {
                    if (!c.is_object() || str(c.get_object(), "reason") != "ExitCode") continue;
                    std::string code = str(c.get_object(), "message");
                    out.exitCode = std::atoi(code.c_str());
                    out.exitError = base::Error("command terminated with exit code " + code);
                    return;
                }
            }
        }
        out.exitError = base::Error("command terminated with non-zero exit code");
        out.exitCode = 1;
        return;
    }
    std::string msg = str(o, "message");
    out.exitError = base::Error(msg.empty() ? "exec: command failed" : msg);
    if (out.exitCode == 0) out.exitCode = 1;
}

// runExec upgrades the connection and reads the channels. unauthorized is set when the server
// refused the credential with 401 and a plugin may give a fresh one. podName ("ns/pod") names
// the pod in errors of our own.
template <class Next>
base::Result<ExecOutput> runExec(Transport& t, const base::Context& ctx, Connection& conn,
                                 Next&& next, const std::string& target, const std::string& podName,
                                 bool retriedAuth, bool& unauthorized) {
    websocket::stream<std::decay_t<Next>> ws(std::move(next));
    CancelWatch watch(ctx, conn.ioc, [&ws] {
        error_code ec;
        beast::get_lowest_layer(ws).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both,
                                                      ec);
        beast::get_lowest_layer(ws).socket().close(ec);
    });
    http::fields auth;
    auto st = t.authorize(ctx, auth, false);
    if (!st) return st.error();
    // A command that sends nothing for the silence limit ends the call: it runs on the GUI
    // thread, which must not wait for good.
    const auto silence = timeLimits().silence;
    const std::string what = t.describe(http::verb::get, target.substr(t.url().pathPrefix.size()));
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
    timeouts.handshake_timeout = silence;
    timeouts.idle_timeout = silence;
    timeouts.keep_alive_pings = false;
    ws.set_option(timeouts);
    ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
        req.set(http::field::sec_websocket_protocol, kProtocols);
        req.set(http::field::user_agent, "tavelund/0.1");
        for (const auto& h : auth) req.insert(h.name_string(), h.value());
    }));
    ws.read_message_max(kMaxMessage);

    websocket::response_type res;
    error_code ec;
    ws.async_handshake(res, t.url().hostHeader(), target, [&](error_code e) { ec = e; });
    runOps(conn, ec);
    if (ctx.done()) return t.ended(ctx, what);
    if (ec) {
        // Only an answer that declined the upgrade carries a Status; anything else is the
        // connection's own failure, reported as the REST calls report it.
        if (ec == websocket::error::upgrade_declined) {
            if (res.result_int() == 401 && t.config().exec && !retriedAuth) unauthorized = true;
            return refusalOf(t, res.result_int(), res.body());
        }
        if (ec == beast::error::timeout) return t.noAnswer(what, silence);
        return connectionError(what, ec);
    }

    ExecOutput out;
    const std::size_t outputLimit = execOutputLimit();
    std::string statusText;
    bool gotStatus = false;
    bool messageStart = true;
    unsigned char channel = 0;
    beast::flat_buffer buf(kReadPiece);
    for (;;) {
        buf.clear();
        ws.async_read_some(buf, kReadPiece, [&](error_code e, size_t) { ec = e; });
        runOps(conn, ec);
        if (ctx.done()) return t.ended(ctx, what);
        if (ec) break;
        auto data = buf.cdata();
        std::string_view piece(static_cast<const char*>(data.data()), data.size());
        // The first byte of each message names its channel; later pieces continue it.
        if (messageStart && !piece.empty()) {
            channel = static_cast<unsigned char>(piece.front());
            piece.remove_prefix(1);
            messageStart = false;
        }
        const std::size_t held = out.stdoutText.size() + out.stderrText.size();
        if ((channel == 1 || channel == 2) && held + piece.size() > outputLimit) {
            // Held whole for the window, a command that prints without end would take all
            // memory: what fits is kept, and the connection closes with this return.
            (channel == 1 ? out.stdoutText : out.stderrText)
                .append(piece.substr(0, outputLimit - held));
            out.cut = base::Error("exec in " + podName + ": output from " + t.url().scheme + "://" +
                                  t.url().hostPort() + " passed " + base::formatSize(outputLimit));
            return out;
        }
        switch (channel) {
            case 1:
                out.stdoutText.append(piece);
                break;
            case 2:
                out.stderrText.append(piece);
                break;
            case 3:
                statusText.append(piece);
                gotStatus = true;
                break;
            default:
                break;  // 255 closes a channel (v5); resize and stdin are not used
        }
        if (ws.is_message_done()) {
            messageStart = true;
            channel = 0;
        }
    }
    if (ec == beast::error::timeout) return t.noAnswer(what, silence);
    if (ec != websocket::error::closed && !gotStatus)
        return base::Error("exec: " + base::toLower(ec.message()));
    if (ws.is_open()) {
        ws.async_close(websocket::close_code::normal, [&](error_code e) { ec = e; });
        runOps(conn, ec);
    }
    statusOutcome(statusText, out);
    return out;
}

base::Result<ExecOutput> execOnce(Transport& t, const base::Context& ctx, const std::string& path,
                                  const std::string& target, const std::string& podName,
                                  bool retriedAuth, bool& unauthorized) {
    auto conn = t.dial(ctx);
    const std::string what = t.describe(http::verb::get, path);
    if (!conn)
        return ctx.done() ? t.ended(ctx, what) : base::Error::wrap(what + ": ", conn.error());
    Connection& c = **conn;
    if (c.tls)
        return runExec(t, ctx, c, std::move(*c.tls), target, podName, retriedAuth, unauthorized);
    return runExec(t, ctx, c, std::move(*c.plain), target, podName, retriedAuth, unauthorized);
}

}  // namespace

std::size_t execOutputLimit() {
    return g_outputLimit.load();
}

void setExecOutputLimit(std::size_t bytes) {
    g_outputLimit.store(bytes);
}

base::Result<ExecOutput> exec(const Client& client, const base::Context& ctx, const std::string& ns,
                              const std::string& pod, const std::string& container,
                              const std::vector<std::string>& command) {
    if (pod.empty()) return emptyName();
    auto path = resourcePath({"", "v1", "pods"}, ns, pod, "exec");
    if (!path) return path.error();
    Query q;
    for (const auto& c : command) q.emplace_back("command", c);
    if (!container.empty()) q.emplace_back("container", container);
    q.emplace_back("stdout", "true");
    q.emplace_back("stderr", "true");
    Transport& t = client.transport();
    const std::string query = *path + encodeQuery(q);
    const std::string target = t.url().pathPrefix + query;
    const std::string podName = ns + "/" + pod;
    // Nothing a server sends may end the application: a library's exception becomes an error.
    try {
        bool unauthorized = false;
        auto r = execOnce(t, ctx, query, target, podName, false, unauthorized);
        if (!unauthorized) return r;
        // The plugin's credential was refused: run it again once and retry, as REST calls do.
        auto cred = execCredential(ctx, t.config(), true);
        if (!cred) return cred.error();
        return execOnce(t, ctx, query, target, podName, true, unauthorized);
    } catch (const std::exception& e) {
        return base::Error(t.describe(http::verb::get, query) + ": " + base::toLower(e.what()));
    }
}

}  // namespace kubeclient
