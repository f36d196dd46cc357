// Parsing the kubeconfig's server address.
#include "kubeclient/server_url.h"

#include <boost/asio/ip/address.hpp>

#include "base/textfmt.h"

namespace kubeclient {

// Splits a kubeconfig's server text into scheme, host, port and path prefix, and joins host and
// port again for connecting and for the Host header. parseServerURL cuts the text from left to
// right, fills in defaults and runs validPort and isIPAddress on the pieces, so a ServerURL it
// returns has a host and a port in range. hostPort and hostHeader put back the brackets that
// parsing took off an IPv6 host.
bool isIPAddress(const std::string& host) {
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    return !ec;
}

bool validPort(std::string_view port) {
    if (port.empty()) return false;
    unsigned long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return false;  // also before a long run of digits could overflow
    }
    // Zero is refused here: "0" and "000" fail, while "0443" passes as 443.
    return value >= 1;
}

std::string ServerURL::hostPort() const {
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return h + ":" + port;
}

std::string ServerURL::hostHeader() const {
    bool defaultPort = (scheme == "https" && port == "443") || (scheme == "http" && port == "80");
    if (!defaultPort) return hostPort();
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

base::Result<ServerURL> parseServerURL(std::string_view server) {
    ServerURL u;
    std::string_view s = base::trimSpace(server);
    auto sep = s.find("://");
    if (sep == std::string_view::npos) {
        u.scheme = "https";
    } else {
        u.scheme = base::toLower(s.substr(0, sep));
        s.remove_prefix(sep + 3);
    }
    if (u.scheme != "https" && u.scheme != "http")
        return base::Error("server " + base::quote(server) + ": unsupported scheme " + u.scheme);
    // Cutting here first keeps an "@" or ":" in the path or query from being taken for part of the
    // authority.
    auto slash = s.find_first_of("/?#");
    std::string_view authority = s.substr(0, slash);
    if (slash != std::string_view::npos) {
        std::string_view rest = s.substr(slash);
        // Query and fragment are dropped, then the final slashes: "/k8s//?x=1" leaves "/k8s", and
        // a lone "/" leaves "".
        rest = rest.substr(0, rest.find_first_of("?#"));
        while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
        u.pathPrefix = std::string(rest);
    }
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return base::Error("server " + base::quote(server) + ": invalid host");
        u.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return base::Error("server " + base::quote(server) + ": invalid host");
            u.port = std::string(after.substr(1));
        }
    } else {
        // Without a colon, rfind gives npos and substr takes the whole authority as host.
        auto colon = authority.rfind(':');
        u.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) u.port = std::string(authority.substr(colon + 1));
    }
    if (u.host.empty()) return base::Error("server " + base::quote(server) + ": no host");
    // An empty port covers both "host" and "host:".
    if (u.port.empty()) u.port = u.scheme == "https" ? "443" : "80";
    if (!validPort(u.port)) return base::Error("server " + base::quote(server) + ": invalid port");
    u.hostIsIP = isIPAddress(u.host);
    return u;
}

}  // namespace kubeclient
