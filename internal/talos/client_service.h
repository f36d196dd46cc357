// ClientService: TalosNodeService over the Talos machine API of the nodes a profile's talosconfig
// names.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "talos/service.h"
#include "talosclient/talosconfig.h"

namespace talosclient {
class Client;
}

namespace talos {

class MemoryService;

// ClientTimeouts are the time limits of the node operations, each counted from just after the
// client was created (for health, per node probe).
struct ClientTimeouts {
    std::chrono::milliseconds power{20000};  // reboot, shutdown, maintenance, config read
    std::chrono::milliseconds version{10000};
    std::chrono::milliseconds upgrade{120000};
    std::chrono::milliseconds apply{30000};
    std::chrono::milliseconds metrics{20000};     // the three metrics requests together
    std::chrono::milliseconds healthProbe{8000};  // each node's probe
};

// ClientService resolves the profile anew on every call; when it cannot, it passes the call
// unchanged to its in-memory service. Each call that talks to nodes opens its own connection
// and closes it before it returns.
class ClientService final : public TalosNodeService {
  public:
    explicit ClientService(ProfileResolver resolver, ClientTimeouts timeouts = {});
    // Its in-memory service asks it why a profile does not resolve: it stays in one place.
    ClientService(const ClientService&) = delete;
    ClientService& operator=(const ClientService&) = delete;

    // ApplyMachineConfig applies in NO_REBOOT or REBOOT mode; a node that answers REBOOT with
    // Unimplemented (Talos 1.14) gets the config in NO_REBOOT mode and then a reboot, and an
    // error of those steps starts with "apply config without reboot: " or "reboot after config
    // apply: ".
    base::Status ApplyMachineConfig(const base::Context& ctx, const std::string& clusterID,
                                    const std::string& node, const std::string& config,
                                    bool noReboot) override;
    base::Status BatchReboot(const base::Context& ctx, const std::string& clusterID,
                             const std::vector<std::string>& nodes) override;
    base::Status BatchUpgrade(const base::Context& ctx, const std::string& clusterID,
                              const std::vector<std::string>& nodes,
                              const std::string& image) override;
    base::Result<std::string> ConfigDiff(const base::Context& ctx, const std::string& clusterID,
                                         const std::string& nodeA,
                                         const std::string& nodeB) override;
    base::Status EnterMaintenanceMode(const base::Context& ctx, const std::string& clusterID,
                                      const std::string& node) override;
    base::Status ExitMaintenanceMode(const base::Context& ctx, const std::string& clusterID,
                                     const std::string& node) override;
    base::Result<std::string> GetHealth(const base::Context& ctx,
                                        const std::string& clusterID) override;
    base::Result<std::vector<std::string>> ListNodes(const base::Context& ctx,
                                                     const std::string& clusterID) override;
    base::Result<std::string> NodeMetrics(const base::Context& ctx, const std::string& clusterID,
                                          const std::string& node) override;
    base::Result<std::string> NodeRole(const base::Context& ctx, const std::string& clusterID,
                                       const std::string& node) override;
    base::Result<std::string> NodeVersion(const base::Context& ctx, const std::string& clusterID,
                                          const std::string& node) override;
    base::Result<std::string> ReadMachineConfig(const base::Context& ctx,
                                                const std::string& clusterID,
                                                const std::string& node) override;
    base::Status RebootNode(const base::Context& ctx, const std::string& clusterID,
                            const std::string& node) override;
    base::Status ShutdownNode(const base::Context& ctx, const std::string& clusterID,
                              const std::string& node) override;
    base::Status UpgradeNode(const base::Context& ctx, const std::string& clusterID,
                             const std::string& node, const std::string& image) override;

  private:
    struct Resolved {
        talosclient::Config config;
        ClusterProfile profile;
    };
    class NodeCall;
    struct OpenedCall {
        bool resolved = false;  // false: the call goes to the in-memory service
        base::Result<std::unique_ptr<NodeCall>> call;
    };

    // resolveProfile returns the loaded talosconfig and the profile with the id. Fails with the
    // resolver's error, "cluster not found: %s", "cluster %s missing talosconfig path" or the
    // talosconfig load error.
    base::Result<Resolved> resolveProfile(const base::Context& ctx,
                                          const std::string& clusterID) const;
    // unresolvedCause says why the profile of clusterID does not resolve, for the in-memory
    // service's "unknown cluster" answer: the resolver's error, or the profile's name and what
    // failed; "" for an id no profile has.
    std::string unresolvedCause(const std::string& clusterID) const;
    // talosClientFromProfile returns a client for the profile's context and endpoint.
    static base::Result<std::unique_ptr<talosclient::Client>> talosClientFromProfile(
        const base::Context& ctx, const talosclient::Config& config, const ClusterProfile& profile);

    // openNodeCall resolves the profile and creates the client with an operation's limit;
    // the call holds the client's creation error.
    OpenedCall openNodeCall(const base::Context& ctx, const std::string& clusterID,
                            std::chrono::milliseconds limit) const;

    ProfileResolver m_resolver;
    std::shared_ptr<MemoryService> m_mem;
    ClientTimeouts m_timeouts;
};

// NewClientService returns a service over the resolver with its own empty in-memory service.
std::shared_ptr<ClientService> NewClientService(ProfileResolver resolver);

// endpointFromProfile returns the host of APIEndpoint when it parses as a URL with a host
// (port and IPv6 brackets dropped), else APIEndpoint trimmed; "" when it is empty.
std::string endpointFromProfile(const ClusterProfile& profile);

// talosNodesForProfile returns the nodes of the profile's context (TalosContext, else the
// file's current one), else its endpoints, else the derived endpoint alone; possibly empty.
std::vector<std::string> talosNodesForProfile(const talosclient::Config& config,
                                              const ClusterProfile& profile);

// expandUserPath trims path and expands a leading "~" or "~/" to the home directory.
std::string expandUserPath(const std::string& path);

// parseMachineType returns "controlplane" (for the types controlplane and init) or "worker"
// from the first "machine.type" (keys matched ignoring case) of the configuration's YAML
// documents, and "" for broken YAML, a missing key, a non-text value or any other type.
std::string parseMachineType(const std::string& config);

// lineDiff compares two texts line by line, by position: "--- a\n+++ b\n" and one
// "-<line>\n+<line>\n" pair per differing position.
std::string lineDiff(const std::string& nameA, const std::string& a, const std::string& nameB,
                     const std::string& b);

}  // namespace talos
