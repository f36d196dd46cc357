// ClientService: profile resolution, client construction, the node list and ListNodes.
#include "talos/client_service.h"

#include <optional>

#include <fmt/format.h>

#include "base/pathutil.h"
#include "base/textfmt.h"
#include "talos/memory_service.h"
#include "talosclient/client.h"
#include "talosclient/endpoints.h"

namespace talos {
namespace {

// Turns a cluster id into its profile and loaded talosconfig, and derives node names and clients
// from the two. resolveProfile asks the resolver anew on each call, so changed profiles take
// effect at once. ListNodes answers from that result, or hands over to the memory service when
// resolving fails; that service can call back into unresolvedCause to learn why. The URL helpers
// serve endpointFromProfile, which reduces an API address to the host used as endpoint or
// last-resort node.
bool isSchemeChar(char c, bool first) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// urlHostname reads text as a URL the way Go's url.Parse does and returns its host without
// port and brackets: "" when the URL has no host part, nothing when it does not parse.
std::optional<std::string> urlHostname(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;

    std::string_view rest = text;
    bool scheme = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') {
            if (i == 0) return std::nullopt;  // missing protocol scheme
            scheme = true;
            rest = text.substr(i + 1);
            break;
        }
        if (!isSchemeChar(c, i == 0)) break;
    }
    // The fragment is cut before the query, since a question mark after # belongs to the fragment.
    rest = rest.substr(0, rest.find('#'));
    rest = rest.substr(0, rest.find('?'));
    if (!scheme) {
        // A colon in the first path segment would be taken for a scheme.
        std::string_view segment = rest.substr(0, rest.find('/'));
        if (segment.find(':') != std::string_view::npos) return std::nullopt;
    }
    // No host part follows. "localhost:50000" ends here, with localhost taken for the scheme, and
    // so does a bare "node1".
    if (rest.substr(0, 2) != "//") return std::string();

    std::string_view authority = rest.substr(2);
    authority = authority.substr(0, authority.find('/'));
    // Drops user information up to the last @, so an earlier @ counts as part of it.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    for (char c : authority) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (static_cast<unsigned char>(c) < 0x80 && !alnum &&
            std::string_view("-_.~!$&'()*+,;=:[]<>\"%").find(c) == std::string_view::npos)
            return std::nullopt;  // invalid character in host name
    }
    // An empty port passes, so "host:" gives "host".
    auto validPort = [](std::string_view port) {
        for (char c : port)
            if (c < '0' || c > '9') return false;
        return true;
    };
    // Handled before the search for a port, because an IPv6 address has colons of its own:
    // "[fd00::1]:6443" gives "fd00::1".
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && (after.front() != ':' || !validPort(after.substr(1))))
            return std::nullopt;
        return std::string(authority.substr(1, close - 1));
    }
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        if (!validPort(authority.substr(colon + 1))) return std::nullopt;
        authority = authority.substr(0, colon);
    }
    return std::string(authority);
}

}  // namespace

// The callback keeps this pointer, so the service must stay at its address as long as m_mem may
// call it.
ClientService::ClientService(ProfileResolver resolver, ClientTimeouts timeouts)
    : m_resolver(std::move(resolver)),
      m_mem(NewMemoryService(
          [this](const std::string& clusterID) { return unresolvedCause(clusterID); })),
      m_timeouts(timeouts) {}

std::string ClientService::unresolvedCause(const std::string& clusterID) const {
    // The callback brings no context, so the lookup runs under a background one that no caller can
    // cancel.
    const auto ctx = base::Context::background();
    auto profiles = m_resolver(ctx);
    if (!profiles) return profiles.error().text();
    for (const ClusterProfile& p : *profiles) {
        if (p.ID != clusterID) continue;
        auto resolved = resolveProfile(ctx, clusterID);
        return resolved ? "" : "profile " + base::quote(p.Name) + ": " + resolved.error().text();
    }
    // Empty means there is no cause to tell: the id is in no profile, or, in the return above, its
    // profile resolves.
    return "";
}

std::shared_ptr<ClientService> NewClientService(ProfileResolver resolver) {
    return std::make_shared<ClientService>(std::move(resolver));
}

std::string expandUserPath(const std::string& path) {
    return base::ExpandUserPath(path);
}

std::string endpointFromProfile(const ClusterProfile& profile) {
    if (profile.APIEndpoint.empty()) return std::string();
    if (auto host = urlHostname(profile.APIEndpoint); host && !host->empty()) {
        std::string trimmed(base::trimSpace(*host));
        if (!trimmed.empty()) return trimmed;
    }
    return std::string(base::trimSpace(profile.APIEndpoint));
}

std::vector<std::string> talosNodesForProfile(const talosclient::Config& config,
                                              const ClusterProfile& profile) {
    // The profile's context name wins over the config's current one. Within that context nodes
    // come before endpoints; an unknown or empty context falls through to the profile's API
    // endpoint.
    const std::string& name = profile.TalosContext.empty() ? config.context : profile.TalosContext;
    if (!name.empty()) {
        if (const talosclient::ConfigContext* context = config.find(name)) {
            if (!context->nodes.empty()) return context->nodes;
            if (!context->endpoints.empty()) {
                // An endpoint standing in for the node names it by host alone.
                std::vector<std::string> hosts;
                for (const std::string& e : context->endpoints) {
                    auto host = talosclient::endpointHost(e);
                    // An endpoint whose host cannot be read is kept as written, so the list stays
                    // as long as the endpoints.
                    hosts.push_back(host ? *host : e);
                }
                return hosts;
            }
        }
    }
    std::string endpoint = endpointFromProfile(profile);
    if (endpoint.empty()) return {};
    return {endpoint};
}

base::Result<ClientService::Resolved> ClientService::resolveProfile(
    const base::Context& ctx, const std::string& clusterID) const {
    auto profiles = m_resolver(ctx);
    if (!profiles) return profiles.error();
    // Points into the local profiles list, so the profile is copied into Resolved before that list
    // is destroyed. If two profiles share an id, the first wins.
    const ClusterProfile* found = nullptr;
    for (const ClusterProfile& p : *profiles) {
        if (p.ID == clusterID) {
            found = &p;
            break;
        }
    }
    if (found == nullptr)
        return base::Error(fmt::format("cluster not found: {}", clusterID),
                           base::ErrorKind::NotFound);
    if (found->TalosConfig.empty())
        return base::Error(fmt::format("cluster {} missing talosconfig path", found->Name));
    auto config = talosclient::loadConfig(expandUserPath(found->TalosConfig));
    if (!config) return config.error();
    return Resolved{std::move(*config), *found};
}

base::Result<std::unique_ptr<talosclient::Client>> ClientService::talosClientFromProfile(
    const base::Context& ctx, const talosclient::Config& config, const ClusterProfile& profile) {
    talosclient::ClientOptions options;
    // Options are set only where the profile has a value; otherwise create sees their defaults.
    if (!profile.TalosContext.empty()) options.contextName = profile.TalosContext;
    if (std::string endpoint = endpointFromProfile(profile); !endpoint.empty())
        options.endpoints = {endpoint};
    return talosclient::Client::create(ctx, config, options);
}

base::Result<std::vector<std::string>> ClientService::ListNodes(const base::Context& ctx,
                                                                const std::string& clusterID) {
    auto resolved = resolveProfile(ctx, clusterID);
    // Any failure leads here, whether the profile is unknown, has no talosconfig path or names a
    // file that does not load.
    if (!resolved) return m_mem->ListNodes(ctx, clusterID);
    std::vector<std::string> nodes = talosNodesForProfile(resolved->config, resolved->profile);
    if (nodes.empty())
        return base::Error(
            fmt::format("no talos nodes configured for cluster {}", resolved->profile.Name));
    return nodes;
}

}  // namespace talos
