// Choosing and parsing the proxy of a server, with the environment's rules of the Go client.
#include "kubeclient/proxy.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>

#include "base/base64.h"
#include "base/textfmt.h"
#include "kubeclient/kubeconfig.h"
#include "kubeclient/server_url.h"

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
    // More than one colon without brackets means a bare IPv6 address: "fe80::1" comes back whole,
    // while "proxy:3128" is split into "proxy" and "3128".
    if (colon == std::string_view::npos || s.find(':') != colon) return {std::string(s), ""};
    return {std::string(s.substr(0, colon)), std::string(s.substr(colon + 1))};
}

// redacted returns a proxy address with its password, if any, as xxxxx.
std::string redacted(std::string_view raw) {
    auto sep = raw.find("://");
    size_t start = sep == std::string_view::npos ? 0 : sep + 3;
    size_t end = raw.find_first_of("/?#", start);
    std::string_view authority =
        raw.substr(start, end == std::string_view::npos ? end : end - start);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(raw);
    auto colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) return std::string(raw);
    std::string out(raw);
    out.replace(start + colon + 1, at - colon - 1, "xxxxx");
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// percentDecode decodes %XX escapes; nullopt for a malformed one.
std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        // A cut-off escape such as "%4" at the end gets -1 for the missing digit and is refused.
        // "%40" gives 4 * 16 + 0 = 64, which is "@".
        int hi = i + 1 < s.size() ? hexValue(s[i + 1]) : -1;
        int lo = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// The size test comes first because the unsigned subtraction would wrap for a suffix longer than
// s.
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// what names the setting in errors, and each error quotes the address in the form redacted()
// gives.
base::Result<ProxyURL> parseProxy(const std::string& raw, std::string_view what) {
    auto fail = [&](const std::string& why) {
        return base::Error(std::string(what) + " " + base::quote(redacted(raw)) + ": " + why);
    };
    std::string_view s = raw;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f || c == ' ')
            return fail("invalid proxy address: invalid character " +
                        base::quote(std::string(1, static_cast<char>(c))) + " in address");
    }
    ProxyURL p;
    auto sep = s.find("://");
    // An address without "://" is taken as http, so in "proxy:3128" the host is not mistaken for a
    // scheme.
    p.scheme = sep == std::string_view::npos ? "http" : base::toLower(s.substr(0, sep));
    if (sep != std::string_view::npos) s.remove_prefix(sep + 3);
    if (p.scheme != "http" && p.scheme != "https" && p.scheme != "socks5")
        return fail("unsupported scheme " + base::quote(p.scheme) +
                    ", must be http, https, or socks5");
    s = s.substr(0, s.find_first_of("/?#"));
    if (auto at = s.rfind('@'); at != std::string_view::npos) {
        std::string_view info = s.substr(0, at);
        s.remove_prefix(at + 1);
        auto colon = info.find(':');
        // Split first and decoded afterwards, so an escaped colon does not split: "a%3Ab:c" gives
        // user "a:b" and password "c". Without a colon the password is empty.
        auto user = percentDecode(info.substr(0, colon));
        auto password = colon == std::string_view::npos ? std::optional<std::string>(std::string())
                                                        : percentDecode(info.substr(colon + 1));
        if (!user || !password) return fail("invalid proxy address: invalid URL escape");
        p.hasUser = true;
        p.user = std::move(*user);
        p.password = std::move(*password);
        p.auth = base::base64Encode(p.user + ":" + p.password);
    }
    auto [host, port] = splitHostPort(s);
    if (host.empty()) return fail("invalid proxy address: no host");
    // s still has its brackets here while host has lost them. A colon in the host is allowed only
    // with brackets, so "::1" is refused and "[::1]" accepted.
    const bool bracketed = !s.empty() && s.front() == '[';
    for (char c : host) {
        const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
                        c == '_' || (bracketed && c == ':');
        if (!ok)
            return fail("invalid proxy address: invalid character " +
                        base::quote(std::string(1, c)) + " in host name");
    }
    // splitHostPort gives an empty port for both "proxy" and "proxy:"; the colon tells them apart,
    // or the second would quietly get the default port.
    if (!bracketed && s.find(':') != std::string_view::npos && port.empty())
        return fail("invalid proxy address: invalid port");
    if (!port.empty() && !validPort(port)) return fail("invalid proxy address: invalid port");
    p.host = std::move(host);
    p.port = !port.empty()          ? port
             : p.scheme == "https"  ? "443"
             : p.scheme == "socks5" ? "1080"
                                    : "80";
    return p;
}

bool noProxyMatches(std::string_view noProxy, const std::string& hostIn, const std::string& port) {
    const std::string host = base::toLower(base::trimSpace(hostIn));
    // addr is empty for a host name, which is not resolved, so address and CIDR entries can match
    // only a server given by address.
    const auto addr = parseIP(host);
    size_t start = 0;
    // The last entry ends at size(), which sets start to size() + 1 and ends the loop.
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
        // Compared as addresses, not as text, so different spellings of one IPv6 address match. An
        // address entry never goes on to the domain rules.
        if (auto entryIP = parseIP(entryHost)) {
            if (addr && *entryIP == *addr && portOk) return true;
            continue;
        }
        // "example.com" covers itself and its subdomains; ".example.com" and "*.example.com"
        // only the subdomains.
        std::string suffix = entryHost;
        if (suffix.rfind("*.", 0) == 0) suffix.erase(0, 1);
        const bool matchHost = suffix.front() != '.';
        // The added dot makes the match start at a label: "example.com" becomes ".example.com",
        // which "api.example.com" ends with but "badexample.com" does not. The exact host is then
        // compared without that dot.
        if (matchHost) suffix.insert(0, ".");
        if ((endsWith(host, suffix) || (matchHost && host == suffix.substr(1))) && portOk)
            return true;
    }
    return false;
}

base::Result<std::optional<ProxyURL>> proxyFor(const RestConfig& cfg, const ServerURL& url) {
    // The kubeconfig's own proxy wins and is used even for loopback hosts or those in NO_PROXY;
    // the exemptions below apply to the environment's proxy only. An empty optional means that no
    // proxy applies.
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
    // Parsed after the exemptions, so a malformed variable does not cause an error for an exempt
    // server. The error shows the upper-case name even if the value came from the lower-case one.
    auto p = parseProxy(raw, https ? "HTTPS_PROXY" : "HTTP_PROXY");
    if (!p) return p.error();
    return std::optional<ProxyURL>(*p);
}

}  // namespace kubeclient
