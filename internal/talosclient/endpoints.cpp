// Dial targets from talosconfig endpoints: ports, URLs and IPv6 brackets.
#include "talosclient/endpoints.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/textfmt.h"

namespace talosclient {
namespace {

base::Error invalidEndpoint(std::string_view endpoint) {
    return base::Error(fmt::format("invalid talos endpoint {}", base::quote(endpoint)),
                       base::ErrorKind::Invalid);
}

bool validPort(std::string_view port) {
    if (port.empty() || port.size() > 5) return false;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return std::stoi(std::string(port)) <= 65535;
}

}  // namespace

namespace {

struct HostPort {
    std::string host, port;  // host without brackets; port "" when the endpoint names none
    std::string defaultPort;
};

base::Result<HostPort> splitEndpoint(std::string_view endpoint) {
    std::string_view rest = base::trimSpace(endpoint);
    std::string defaultPort = std::to_string(ApidPort);

    if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        if (base::toLower(rest.substr(0, scheme)) == "https") defaultPort = "443";
        rest.remove_prefix(scheme + 3);
        rest = rest.substr(0, rest.find_first_of("/?#"));
        if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    }

    std::string_view host;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return invalidEndpoint(endpoint);
        host = rest.substr(1, close - 1);
        std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return invalidEndpoint(endpoint);
            port = after.substr(1);
            if (!validPort(port)) return invalidEndpoint(endpoint);
        }
    } else if (std::count(rest.begin(), rest.end(), ':') > 1) {
        host = rest;  // a bare IPv6 address
    } else if (auto colon = rest.find(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (!validPort(port)) return invalidEndpoint(endpoint);
    } else {
        host = rest;
    }
    if (host.empty()) return invalidEndpoint(endpoint);
    return HostPort{std::string(host), std::string(port), std::move(defaultPort)};
}

}  // namespace

base::Result<std::string> endpointTarget(std::string_view endpoint) {
    auto hp = splitEndpoint(endpoint);
    if (!hp) return hp.error();
    const std::string& p = hp->port.empty() ? hp->defaultPort : hp->port;
    if (hp->host.find(':') != std::string::npos) return fmt::format("[{}]:{}", hp->host, p);
    return fmt::format("{}:{}", hp->host, p);
}

base::Result<std::string> endpointHost(std::string_view endpoint) {
    auto hp = splitEndpoint(endpoint);
    if (!hp) return hp.error();
    return std::move(hp->host);
}

}  // namespace talosclient
