// The proxy of a server (http or https CONNECT, SOCKS5): the kubeconfig's proxy-url, else the
// environment's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kubeclient {

struct RestConfig;
struct ServerURL;

// ProxyURL is a parsed proxy address. user and password are percent-decoded; auth is the
// base64 "user:password" of a CONNECT's Proxy-Authorization ("user:" for a user without a
// password), empty without a user.
struct ProxyURL {
    std::string scheme;  // "http", "https" or "socks5"
    std::string host, port;
    bool hasUser = false;
    std::string user, password;
    std::string auth;
};

// parseProxy reads a proxy address ("http://user:pw@host:port"; https and socks5 too; without a
// scheme, http); what names where it came from in errors ("proxy-url", "HTTPS_PROXY"). Fails
// with `<what> "<address>": <reason>` (the password shown as xxxxx) for another scheme, a
// malformed escape, or a host name with blanks, commas or control characters.
base::Result<ProxyURL> parseProxy(const std::string& raw, std::string_view what);

// noProxyMatches reports whether the NO_PROXY list noProxy exempts host:port from the proxy:
// "*", a host name that also covers its subdomains ("example.com", ".example.com",
// "*.example.com"), an IP address, a CIDR range, each optionally with ":port".
bool noProxyMatches(std::string_view noProxy, const std::string& host, const std::string& port);

// proxyFor returns the proxy for url: the kubeconfig's proxy-url when set; else HTTPS_PROXY
// (https_proxy) for https servers and HTTP_PROXY (http_proxy) for http ones, unless the host is
// localhost, a loopback address or matched by NO_PROXY (no_proxy); nothing otherwise. Fails
// on a proxy address that cannot be used.
base::Result<std::optional<ProxyURL>> proxyFor(const RestConfig& cfg, const ServerURL& url);

}  // namespace kubeclient
