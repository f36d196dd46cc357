// Tunnels to the server through an http or https proxy (CONNECT).
#pragma once

#include <chrono>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "base/context.h"
#include "base/error.h"
#include "kubeclient/connection.h"
#include "kubeclient/proxy.h"

namespace kubeclient {

// httpConnect asks the proxy at the other end of stream (a tcp_stream, or one in TLS) for a
// tunnel to target ("host:port"), with the proxy's credentials when its address has them. Bytes
// the proxy sent after its answer stay in buffer. Fails with "proxyconnect tcp: <reason>"
// (kind Unavailable).
template <class Stream>
base::Status httpConnect(boost::asio::io_context& ioc, Stream& stream,
                         boost::beast::flat_buffer& buffer, const ProxyURL& proxy,
                         const std::string& target);

// httpsTunnel turns conn, whose plain stream is connected to an https proxy, into a tunnel to
// target: TLS with the proxy (its certificate checked against tls's roots for the proxy's host
// name), then CONNECT. conn's plain stream is then one end of a local socket pair; a thread of
// its own relays the other end through the proxy's TLS session until either side closes.
// An empty target asks for no tunnel: the proxy itself is at the other end (requests to an http
// server then go to it in absolute form). Fails like httpConnect, or with
// "proxyconnect tcp: tls: <reason>" (kind Unavailable).
base::Status httpsTunnel(const base::Context& ctx, Connection& conn, boost::asio::ssl::context& tls,
                         const ProxyURL& proxy, const std::string& target,
                         std::chrono::milliseconds handshakeLimit);

}  // namespace kubeclient
