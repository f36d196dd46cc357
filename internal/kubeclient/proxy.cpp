// Choosing and parsing the proxy of a server, with the environment's rules of the Go client.
#include "kubeclient/proxy.h"

#include <cstdlib>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>

#include "base/base64.h"
#include "base/textfmt.h"
#include "kubeclient/kubeconfig.h"
#include "kubeclient/transport.h"

namespace kubeclient {

namespace ip = boost::asio::ip;

namespace {

// envFirst returns the first of two variables that is set and not empty.
std::string envFirst(const char* upper, const char* lower) {
    for (const char* name : {upper, lower}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return v;
    }
    return {};
}

std::optional<ip::address> parseIP(std::string_view s) {
    boost::system::error_code ec;
    auto a = ip::make_address(std::string(s), ec);
    if (ec) return std::nullopt;
    return a;
}

bool inCIDR(std::string_view cidr, const ip::address& addr) {
    boost::system::error_code ec;
    if (addr.is_v4()) {
        auto net = ip::make_network_v4(std::string(cidr), ec);
        if (ec) return false;
        const auto mask = net.netmask().to_uint();
        return (addr.to_v4().to_uint() & mask) == (net.address().to_uint() & mask);
    }
    auto net = ip::make_network_v6(std::string(cidr), ec);
    if (ec) return false;
    return ip::make_network_v6(addr.to_v6(), net.prefix_length()).network() == net.network();
}

bool isCIDR(std::string_view s) {
    auto slash = s.find('/');
    return slash != std::string_view::npos && parseIP(s.substr(0, slash)).has_value();
}

// splitHostPort splits "host:port" or "[v6]:port"; a bare host or IPv6 address has no port.
std::pair<std::string, std::string> splitHostPort(std::string_view s) {
    if (!s.empty() && s.front() == '[') {
        auto close = s.find(']');
        if (close == std::string_view::npos) return {std::string(s), ""};
        std::string_view rest = s.substr(close + 1);
        return {std::string(s.substr(1, close - 1)),
                rest.size() > 1 && rest.front() == ':' ? std::string(rest.substr(1)) : ""};
    }
    auto colon = s.rfind(':');
    if (colon == std::string_view::npos || s.find(':') != colon) return {std::string(s), ""};
    return {std::string(s.substr(0, colon)), std::string(s.substr(colon + 1))};
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

base::Result<ProxyURL> parseProxy(const std::string& raw, std::string_view what) {
    std::string_view s = raw;
    auto sep = s.find("://");
    std::string scheme = sep == std::string_view::npos ? "http" : base::toLower(s.substr(0, sep));
    if (sep != std::string_view::npos) s.remove_prefix(sep + 3);
    if (scheme != "http")
        return base::Error(std::string(what) + " " + base::quote(raw) + ": scheme " + scheme +
                           " is not supported (use http)");
    s = s.substr(0, s.find('/'));
    ProxyURL p;
    if (auto at = s.rfind('@'); at != std::string_view::npos) {
        p.auth = base::base64Encode(s.substr(0, at));
        s.remove_prefix(at + 1);
    }
    auto parsed = parseServerURL("http://" + std::string(s));
    if (!parsed)
        return base::Error(std::string(what) + " " + base::quote(raw) + ": invalid address");
    p.host = parsed->host;
    p.port = parsed->port;
    return p;
}

bool noProxyMatches(std::string_view noProxy, const std::string& hostIn, const std::string& port) {
    const std::string host = base::toLower(base::trimSpace(hostIn));
    const auto addr = parseIP(host);
    size_t start = 0;
    while (start <= noProxy.size()) {
        size_t comma = noProxy.find(',', start);
        if (comma == std::string_view::npos) comma = noProxy.size();
        const std::string entry =
            base::toLower(base::trimSpace(noProxy.substr(start, comma - start)));
        start = comma + 1;
        if (entry.empty()) continue;
        if (entry == "*") return true;
        if (isCIDR(entry)) {
            if (addr && inCIDR(entry, *addr)) return true;
            continue;
        }
        auto [entryHost, entryPort] = splitHostPort(entry);
        if (entryHost.empty()) continue;
        const bool portOk = entryPort.empty() || entryPort == port;
        if (auto entryIP = parseIP(entryHost)) {
            if (addr && *entryIP == *addr && portOk) return true;
            continue;
        }
        // "example.com" covers itself and its subdomains; ".example.com" and "*.example.com"
        // only the subdomains.
        std::string suffix = entryHost;
        if (suffix.rfind("*.", 0) == 0) suffix.erase(0, 1);
        const bool matchHost = suffix.front() != '.';
        if (matchHost) suffix.insert(0, ".");
        if ((endsWith(host, suffix) || (matchHost && host == suffix.substr(1))) && portOk)
            return true;
    }
    return false;
}

base::Result<std::optional<ProxyURL>> proxyFor(const RestConfig& cfg, const ServerURL& url) {
    if (!cfg.proxyURL.empty()) {
        auto p = parseProxy(cfg.proxyURL, "proxy-url");
        if (!p) return p.error();
        return std::optional<ProxyURL>(*p);
    }
    const bool https = url.scheme == "https";
    const std::string raw =
        https ? envFirst("HTTPS_PROXY", "https_proxy") : envFirst("HTTP_PROXY", "http_proxy");
    if (raw.empty()) return std::optional<ProxyURL>();
    const std::string host = base::toLower(url.host);
    if (host == "localhost") return std::optional<ProxyURL>();
    if (auto a = parseIP(host); a && a->is_loopback()) return std::optional<ProxyURL>();
    if (noProxyMatches(envFirst("NO_PROXY", "no_proxy"), host, url.port))
        return std::optional<ProxyURL>();
    auto p = parseProxy(raw, https ? "HTTPS_PROXY" : "HTTP_PROXY");
    if (!p) return p.error();
    return std::optional<ProxyURL>(*p);
}

}  // namespace kubeclient
