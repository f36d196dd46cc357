// The SOCKS5 handshake that opens a tunnel through a socks5:// proxy.
#pragma once

#include "base/error.h"
#include "kubeclient/connection.h"
#include "kubeclient/proxy.h"
#include "kubeclient/server_url.h"

namespace kubeclient {

// socks5Connect asks the SOCKS5 proxy at the other end of conn's plain stream for a connection
// to target (a host name is resolved by the proxy), with the proxy's user name and password
// (RFC 1929) when its address has them. Runs under the deadline already set on the stream. Fails
// with "socks connect tcp <proxy>-><target>: <reason>" (kind Unavailable).
base::Status socks5Connect(Connection& conn, const ProxyURL& proxy, const ServerURL& target);

}  // namespace kubeclient
