// A Talos machine API client: mutual TLS from a talosconfig, one node per call, one deadline
// per call taken from the caller's context.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "talos_cosi.pb.h"
#include "talos_machine.pb.h"
#include "talos_storage.pb.h"
#include "talosclient/talosconfig.h"

namespace grpc {
class Channel;
class ClientContext;
class Status;
}  // namespace grpc

namespace talosclient {

// MaxMessageSize is the largest reply accepted; machine configurations outgrow gRPC's 4 MiB.
inline constexpr int MaxMessageSize = 32 * 1024 * 1024;

// ClientOptions overrides parts of the talosconfig; empty fields keep the file's choice.
struct ClientOptions {
    std::string contextName;             // instead of the file's current context
    std::vector<std::string> endpoints;  // instead of the context's endpoints
};

// Client talks to the endpoints of one talosconfig context. Each call names the node that
// answers it (the "node" metadata; the endpoint forwards the call there), ends at the
// context's deadline or cancellation, and fails over to the next endpoint only when an
// endpoint cannot be connected to. Not safe for concurrent calls.
class Client final {
  public:
    // create returns a client for the chosen context. Nothing is dialled until the first call;
    // without endpoints every call fails with "talosconfig context %q has no endpoints".
    // Fails with "talosconfig has no current context", "talosconfig has no context %q"
    // (ErrorKind::NotFound), a bad endpoint or bad TLS material.
    static base::Result<std::unique_ptr<Client>> create(const base::Context& ctx,
                                                        const Config& config,
                                                        const ClientOptions& options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The calls return the reply or "rpc error: code = <name> desc = <text>" (status.h kinds).
    base::Result<machine::VersionResponse> Version(const base::Context& ctx,
                                                   const std::string& node);
    base::Result<machine::RebootResponse> Reboot(const base::Context& ctx, const std::string& node,
                                                 const machine::RebootRequest& request);
    base::Result<machine::ShutdownResponse> Shutdown(const base::Context& ctx,
                                                     const std::string& node,
                                                     const machine::ShutdownRequest& request);
    base::Result<machine::UpgradeResponse> Upgrade(const base::Context& ctx,
                                                   const std::string& node,
                                                   const machine::UpgradeRequest& request);
    base::Result<machine::ApplyConfigurationResponse> ApplyConfiguration(
        const base::Context& ctx, const std::string& node,
        const machine::ApplyConfigurationRequest& request);
    base::Result<machine::MemoryResponse> Memory(const base::Context& ctx, const std::string& node);
    base::Result<machine::StatsResponse> Stats(const base::Context& ctx, const std::string& node,
                                               const machine::StatsRequest& request);
    base::Result<storage::DisksResponse> Disks(const base::Context& ctx, const std::string& node);

    // ResourceGet returns the resource; a missing one fails with ErrorKind::NotFound.
    base::Result<cosi::resource::Resource> ResourceGet(const base::Context& ctx,
                                                       const std::string& node,
                                                       const std::string& ns,
                                                       const std::string& type,
                                                       const std::string& id);
    // ResourceCreate creates a resource with an empty spec (version "undefined", phase
    // "running"); an existing one fails with ErrorKind::AlreadyExists.
    base::Status ResourceCreate(const base::Context& ctx, const std::string& node,
                                const std::string& ns, const std::string& type,
                                const std::string& id);
    // ResourceDestroy removes a resource; a missing one fails with ErrorKind::NotFound.
    base::Status ResourceDestroy(const base::Context& ctx, const std::string& node,
                                 const std::string& ns, const std::string& type,
                                 const std::string& id);

    // close drops the connections; later calls fail with "talos client is closed". The
    // destructor closes too.
    void close();

    // targets returns the dial targets ("host:port"), in failover order.
    const std::vector<std::string>& targets() const { return m_targets; }

  private:
    struct Endpoint;
    Client(std::string contextName, std::vector<std::string> targets,
           std::vector<std::unique_ptr<Endpoint>> endpoints);

    template <typename Call>
    base::Status invoke(const base::Context& ctx, const std::string& node, Call&& call);

    std::string m_contextName;
    std::vector<std::string> m_targets;
    std::vector<std::unique_ptr<Endpoint>> m_endpoints;
    std::size_t m_current = 0;
    bool m_closed = false;
};

}  // namespace talosclient
