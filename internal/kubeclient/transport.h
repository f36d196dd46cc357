// The HTTP transport to one API server: dialling (TCP, proxies, TLS), a pool of kept-alive
// connections, requests and their answers (inflated when compressed), and pipelined GETs.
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

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/verb.hpp>

#include "base/context.h"
#include "base/error.h"
#include "kubeclient/connection.h"
#include "kubeclient/kubeconfig.h"
#include "kubeclient/proxy.h"
#include "kubeclient/server_url.h"

namespace kubeclient {

namespace beast = boost::beast;
namespace http = boost::beast::http;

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
    // and the impersonation headers (authorizeRequest). A plain http server gets no
    // credentials: create drops them (see credentialsWithheld).
    base::Status authorize(const base::Context& ctx, http::fields& headers, bool refresh);
    // credentialsWithheld tells that the kubeconfig has credentials that create dropped because
    // the server is plain http; a refusal then says so (Client).
    bool credentialsWithheld() const { return m_credentialsWithheld; }

    const RestConfig& config() const { return m_cfg; }
    const ServerURL& url() const { return m_url; }
    // describe returns `<Method> "<url>"` for error texts.
    std::string describe(http::verb method, std::string_view path) const;
    // noAnswer and ended are noAnswerError and endedError (connection.h) for this server.
    base::Error noAnswer(std::string_view what, std::chrono::milliseconds limit) const;
    base::Error ended(const base::Context& ctx, std::string_view what, uint64_t received = 0) const;

  private:
    Transport(RestConfig cfg, ServerURL url);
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
