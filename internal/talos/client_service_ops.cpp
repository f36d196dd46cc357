// ClientService: the node operations, each over its own connection with its own time limit.
#include <utility>

#include <fmt/format.h>

#include "talos/client_service.h"
#include "talos/memory_service.h"
#include "talosclient/client.h"
#include "talosclient/resources.h"

namespace talos {

// NodeCall owns one operation's client and time limit; leaving it releases the limit and then
// closes the connection, on every way out.
class ClientService::NodeCall final {
  public:
    // The limit starts counting here, so the object must be built only once the client exists:
    // connection setup then takes nothing from the operation's time. The limit's context derives
    // from the caller's.
    NodeCall(std::unique_ptr<talosclient::Client> client, const base::Context& parent,
             std::chrono::milliseconds limit)
        : m_client(std::move(client)), m_limit(base::withTimeout(parent, limit)) {}
    // Both members are still alive while this body runs, so the context can be released before the
    // connection it was used on goes away. The client is dereferenced without a check, which holds
    // because openNodeCall builds a NodeCall only from a successfully created client.
    ~NodeCall() {
        m_limit.second();
        m_client->close();
    }
    // Copying is deleted and no move is declared, so the release and the close run exactly once
    // per operation. Callers hold the object through the unique_ptr in OpenedCall instead.
    NodeCall(const NodeCall&) = delete;
    NodeCall& operator=(const NodeCall&) = delete;

    // The reference is valid only while this NodeCall lives, so a reply must be turned into the
    // method's own return value before the OpenedCall that owns it goes out of scope.
    talosclient::Client& client() { return *m_client; }
    const base::Context& ctx() const { return m_limit.first; }

  private:
    std::unique_ptr<talosclient::Client> m_client;
    // The first element is the limited context handed to the requests, the second the function
    // that releases it; the destructor must call it on every path.
    std::pair<base::Context, base::CancelFunc> m_limit;
};

namespace {

// Divisor for disk sizes, which are counted in bytes; the memory figures are in kibibytes and are
// divided by 1024 instead. The 64-bit type keeps the division wide enough for large disks.
constexpr std::uint64_t MiB = 1024 * 1024;

}  // namespace

// Three outcomes leave here: resolved is false, so the caller uses the in-memory service; resolved
// is true with an error in call, which the caller returns; or resolved is true with a ready
// NodeCall. Callers must test resolved before call, because call carries no meaningful outcome
// while resolved is false.
ClientService::OpenedCall ClientService::openNodeCall(const base::Context& ctx,
                                                      const std::string& clusterID,
                                                      std::chrono::milliseconds limit) const {
    OpenedCall opened;
    // Resolving the profile and creating the client run under the caller's own context; the
    // operation's limit covers only what follows.
    auto resolved = resolveProfile(ctx, clusterID);
    if (!resolved) return opened;
    // Set before the client is created, so that a creation failure is reported as a real error and
    // not answered by the in-memory service as if the profile were unknown.
    opened.resolved = true;
    auto created = talosClientFromProfile(ctx, resolved->config, resolved->profile);
    if (!created)
        opened.call = created.error();
    else
        opened.call = std::make_unique<NodeCall>(std::move(*created), ctx, limit);
    return opened;
}

base::Status ClientService::RebootNode(const base::Context& ctx, const std::string& clusterID,
                                       const std::string& node) {
    // The same opening is used by the other single-node operations: open, fall back with the
    // unchanged arguments if the profile did not resolve, return a creation error, then talk to
    // the node. The connection is closed when the local opened leaves scope, after the return
    // value has been built.
    auto opened = openNodeCall(ctx, clusterID, m_timeouts.power);
    if (!opened.resolved) return m_mem->RebootNode(ctx, clusterID, node);
    if (!opened.call) return opened.call.error();
    NodeCall& call = **opened.call;
    // statusOf keeps only success or the error; the content of the reply is dropped.
    return base::statusOf(call.client().Reboot(call.ctx(), node, machine::RebootRequest()));
}

base::Status ClientService::ShutdownNode(const base::Context& ctx, const std::string& clusterID,
                                         const std::string& node) {
    auto opened = openNodeCall(ctx, clusterID, m_timeouts.power);
    if (!opened.resolved) return m_mem->ShutdownNode(ctx, clusterID, node);
    if (!opened.call) return opened.call.error();
    NodeCall& call = **opened.call;
    // A default request is sent, so every shutdown option keeps its protobuf default.
    return base::statusOf(call.client().Shutdown(call.ctx(), node, machine::ShutdownRequest()));
}

base::Status ClientService::EnterMaintenanceMode(const base::Context& ctx,
                                                 const std::string& clusterID,
                                                 const std::string& node) {
    auto opened = openNodeCall(ctx, clusterID, m_timeouts.power);
    if (!opened.resolved) return m_mem->EnterMaintenanceMode(ctx, clusterID, node);
    if (!opened.call) return opened.call.error();
    NodeCall& call = **opened.call;
    // Maintenance is requested by creating one resource with a fixed namespace, type and id. Since
    // the id is fixed, a node has at most one such request, and ExitMaintenanceMode must name the
    // same three constants to remove it.
    auto st = call.client().ResourceCreate(call.ctx(), node, talosclient::RuntimeNamespace,
                                           talosclient::MaintenanceRequestType,
                                           talosclient::MaintenanceRequestID);
    // Only ALREADY_EXISTS means the request is there; a refused write stays an error.
    if (!st && st.error().kind() == base::ErrorKind::AlreadyExists) return base::ok();
    return st;
}

base::Status ClientService::ExitMaintenanceMode(const base::Context& ctx,
                                                const std::string& clusterID,
                                                const std::string& node) {
    auto opened = openNodeCall(ctx, clusterID, m_timeouts.power);
    if (!opened.resolved) return m_mem->ExitMaintenanceMode(ctx, clusterID, node);
    if (!opened.call) return opened.call.error();
    NodeCall& call = **opened.call;
    auto st = call.client().ResourceDestroy(call.ctx(), node, talosclient::RuntimeNamespace,
                                            talosclient::MaintenanceRequestType,
                                            talosclient::MaintenanceRequestID);
    // NotFound means the request is already gone, which is the state the caller wants, so leaving
    // maintenance twice succeeds both times. Any other error is passed on.
    if (!st && st.error().kind() == base::ErrorKind::NotFound) return base::ok();
    return st;
}

base::Result<std::string> ClientService::NodeVersion(const base::Context& ctx,
                                                     const std::string& clusterID,
                                                     const std::string& node) {
    auto opened = openNodeCall(ctx, clusterID, m_timeouts.version);
    if (!opened.resolved) return m_mem->NodeVersion(ctx, clusterID, node);
    if (!opened.call) return opened.call.error();
    NodeCall& call = **opened.call;
    auto reply = call.client().Version(call.ctx(), node);
    if (!reply) return reply.error();
    // A reply without a usable version is not treated as a failure: the caller gets a successful
    // "unknown". Testing the size first keeps messages(0) from being read on an empty reply.
    if (reply->messages_size() == 0 || !reply->messages(0).has_version())
        return std::string("unknown");
    const machine::VersionInfo& info = reply->messages(0).version();
    // A tag of v1.9.0 and a sha of abc123 give "v1.9.0 abc123".
    return fmt::format("{} {}", info.tag(), info.sha());
}

base::Status ClientService::UpgradeNode(const base::Context& ctx, const std::string& clusterID,
                                        const std::string& node, const std::string& image) {
    auto opened = openNodeCall(ctx, clusterID, m_timeouts.upgrade);
    if (!opened.resolved) return m_mem->UpgradeNode(ctx, clusterID, node, image);
    if (!opened.call) return opened.call.error();
    NodeCall& call = **opened.call;
    // Only the image is set, so the other upgrade options keep their protobuf defaults. The image
    // string is passed on unchecked by this method.
    machine::UpgradeRequest request;
    request.set_image(image);
    return base::statusOf(call.client().Upgrade(call.ctx(), node, request));
}

base::Result<std::string> ClientService::ReadMachineConfig(const base::Context& ctx,
                                                           const std::string& clusterID,
                                                           const std::string& node) {
    auto opened = openNodeCall(ctx, clusterID, m_timeouts.power);
    if (!opened.resolved) return m_mem->ReadMachineConfig(ctx, clusterID, node);
    if (!opened.call) return opened.call.error();
    NodeCall& call = **opened.call;
    // The persistent config is asked for first, and only NotFound leads to the second request; a
    // timeout or a refusal is returned as it is. Both requests share one connection and one limit.
    auto resource =
        call.client().ResourceGet(call.ctx(), node, talosclient::ConfigNamespace,
                                  talosclient::MachineConfigType, talosclient::PersistentConfigID);
    // Talos before 1.10 has no "persistent" config; its active one is the same document.
    if (!resource && resource.error().kind() == base::ErrorKind::NotFound)
        resource =
            call.client().ResourceGet(call.ctx(), node, talosclient::ConfigNamespace,
                                      talosclient::MachineConfigType, talosclient::ActiveConfigID);
    // This sees the error of whichever request ran last, so when both ids are missing the caller
    // gets the error for the active one.
    if (!resource) return resource.error();
    return talosclient::machineConfigText(*resource);
}

base::Status ClientService::ApplyMachineConfig(const base::Context& ctx,
                                               const std::string& clusterID,
                                               const std::string& node, const std::string& config,
                                               bool noReboot) {
    auto opened = openNodeCall(ctx, clusterID, m_timeouts.apply);
    if (!opened.resolved) return m_mem->ApplyMachineConfig(ctx, clusterID, node, config, noReboot);
    if (!opened.call) return opened.call.error();
    NodeCall& call = **opened.call;
    machine::ApplyConfigurationRequest request;
    request.set_data(config);
    request.set_mode(noReboot ? machine::ApplyConfigurationRequest::NO_REBOOT
                              : machine::ApplyConfigurationRequest::REBOOT);
    auto applied = call.client().ApplyConfiguration(call.ctx(), node, request);
    // Three cases end here: the apply worked, the caller asked for no reboot, or the error is
    // something other than Unimplemented. With noReboot set, even Unimplemented is returned
    // directly, since retrying in the same mode would change nothing.
    if (applied || noReboot || !applied.error().is(base::ErrorKind::Unimplemented))
        return base::statusOf(applied);

    // Talos 1.14 refuses the REBOOT mode on a configured node: apply without a reboot, then
    // reboot it ourselves, over the same connection and within the same limit.
    request.set_mode(machine::ApplyConfigurationRequest::NO_REBOOT);
    // The request still holds the config data; only its mode has changed. If this step fails, no
    // reboot is sent.
    if (auto st = call.client().ApplyConfiguration(call.ctx(), node, request); !st)
        return base::Error::wrap("apply config without reboot: ", st.error());
    // By now the node has accepted the config, so a failure here means applied but not rebooted.
    // The different prefix lets a caller tell that state from a failed apply.
    if (auto st = call.client().Reboot(call.ctx(), node, machine::RebootRequest()); !st)
        return base::Error::wrap("reboot after config apply: ", st.error());
    return base::ok();
}

base::Result<std::string> ClientService::NodeMetrics(const base::Context& ctx,
                                                     const std::string& clusterID,
                                                     const std::string& node) {
    auto opened = openNodeCall(ctx, clusterID, m_timeouts.metrics);
    if (!opened.resolved) return m_mem->NodeMetrics(ctx, clusterID, node);
    if (!opened.call) return opened.call.error();
    NodeCall& call = **opened.call;
    std::string out;

    // A failed request becomes an error line in the text and the next one still runs, so the
    // method succeeds even if all three fail. They run one after another under one limit, so time
    // spent here is missing for the stats and the disks.
    if (auto memory = call.client().Memory(call.ctx(), node); !memory) {
        out += fmt::format("Memory: error: {}\n", memory.error().text());
    } else {
        // Talos reports /proc/meminfo values, in kibibytes.
        for (const machine::Memory& m : memory->messages()) {
            // A message without memory data is skipped, as it would otherwise print as a line of
            // zeros.
            if (!m.has_meminfo()) continue;
            // Whole-number division rounds down: a total of 16384000 KiB prints as 16000 MiB.
            out += fmt::format("Memory: total={} MiB, free={} MiB, available={} MiB\n",
                               m.meminfo().memtotal() / 1024, m.meminfo().memfree() / 1024,
                               m.meminfo().memavailable() / 1024);
        }
    }

    machine::StatsRequest statsRequest;
    // The trailing underscore comes from protobuf, because namespace is a C++ keyword. Only
    // containers in containerd's "system" namespace are asked for.
    statsRequest.set_namespace_("system");
    statsRequest.set_driver(common::CONTAINERD);
    if (auto stats = call.client().Stats(call.ctx(), node, statsRequest); !stats) {
        out += fmt::format("Stats: error: {}\n", stats.error().text());
    } else {
        // The heading is written even when no container follows, which sets an empty answer apart
        // from a failed one.
        out += "Stats:\n";
        for (const machine::Stats& m : stats->messages())
            for (const machine::Stat& s : m.stats())
                out += fmt::format("  {}: cpu_usage={}, memory_usage={}\n", s.name(), s.cpu_usage(),
                                   s.memory_usage());
    }

    if (auto disks = call.client().Disks(call.ctx(), node); !disks) {
        out += fmt::format("Disks: error: {}\n", disks.error().text());
    } else {
        out += "Disks:\n";
        // A size of 10737418240 bytes divided by 1048576 prints as 10240 MiB; any remainder is
        // dropped.
        for (const storage::Disks& m : disks->messages())
            for (const storage::Disk& d : m.disks())
                out += fmt::format("  {}: size={} MiB, model={}\n", d.device_name(), d.size() / MiB,
                                   d.model());
    }
    return out;
}

base::Result<std::string> ClientService::GetHealth(const base::Context& ctx,
                                                   const std::string& clusterID) {
    // This does not go through openNodeCall, since each probe needs its own limit and the node
    // list needs the resolved config afterwards. The fallback and the creation error are handled
    // in the same order as there.
    auto resolved = resolveProfile(ctx, clusterID);
    if (!resolved) return m_mem->GetHealth(ctx, clusterID);
    auto created = talosClientFromProfile(ctx, resolved->config, resolved->profile);
    if (!created) return created.error();
    std::unique_ptr<talosclient::Client> client = std::move(*created);

    std::vector<std::string> nodes = talosNodesForProfile(resolved->config, resolved->profile);
    std::string health = "unknown";
    // Without this test an empty list would give 0 reachable of 0 nodes and be reported as
    // healthy; it stays "unknown" instead.
    if (!nodes.empty()) {
        size_t reachable = 0;
        for (const std::string& node : nodes) {
            // Nodes are probed in turn over the one client, each with a fresh limit, so a silent
            // node cannot use up the time of the next. With the default of 8 seconds, five silent
            // nodes can take about 40 seconds.
            auto [probeCtx, release] = base::withTimeout(ctx, m_timeouts.healthProbe);
            // Any error counts as not reachable, whatever its kind; the version itself is ignored.
            bool up = client->Version(probeCtx, node).ok();
            release();
            if (up) ++reachable;
        }
        // With three nodes, 3 answers give "healthy", 0 give "unreachable", and 2 give "degraded
        // (2/3 reachable)".
        if (reachable == nodes.size())
            health = "healthy";
        else if (reachable == 0)
            health = "unreachable";
        else
            health = fmt::format("degraded ({}/{} reachable)", reachable, nodes.size());
    }
    // No NodeCall owns this client, so it is closed by hand. A new early return above must close
    // it too.
    client->close();
    return health;
}

base::Result<std::string> ClientService::NodeRole(const base::Context& ctx,
                                                  const std::string& clusterID,
                                                  const std::string& node) {
    // ReadMachineConfig already handles the in-memory fallback and the connection, so neither
    // appears here.
    auto config = ReadMachineConfig(ctx, clusterID, node);
    if (!config) return config.error();
    std::string type = parseMachineType(*config);
    // Broken YAML or an unrecognised type is a successful "unknown"; only a failed read is an
    // error.
    return type.empty() ? std::string("unknown") : type;
}

base::Result<std::string> ClientService::ConfigDiff(const base::Context& ctx,
                                                    const std::string& clusterID,
                                                    const std::string& nodeA,
                                                    const std::string& nodeB) {
    // Each read opens its own connection with its own limit, and the second node is not contacted
    // if the first read fails. The prefix tells the caller which node failed.
    auto a = ReadMachineConfig(ctx, clusterID, nodeA);
    if (!a) return base::Error::wrap(fmt::format("read config for {}: ", nodeA), a.error());
    auto b = ReadMachineConfig(ctx, clusterID, nodeB);
    if (!b) return base::Error::wrap(fmt::format("read config for {}: ", nodeB), b.error());
    // Lines are compared by position, so a line inserted near the top of one config makes the
    // shifted lines after it show up as differences as well.
    return lineDiff(nodeA, *a, nodeB, *b);
}

base::Status ClientService::BatchReboot(const base::Context& ctx, const std::string& clusterID,
                                        const std::vector<std::string>& nodes) {
    // Nodes are handled in list order and the first failure stops the loop: if the second of three
    // fails, the first has been asked to reboot and the third is never contacted. The loop does
    // not check that a node is back before it goes on. An empty list succeeds without resolving
    // the profile.
    for (const std::string& node : nodes)
        if (auto st = RebootNode(ctx, clusterID, node); !st)
            return base::Error::wrap(fmt::format("reboot {}: ", node), st.error());
    return base::ok();
}

base::Status ClientService::BatchUpgrade(const base::Context& ctx, const std::string& clusterID,
                                         const std::vector<std::string>& nodes,
                                         const std::string& image) {
    // Each node gets its own connection and a fresh upgrade limit, so three nodes may take up to
    // three times that limit plus setup. The first failure stops the loop, which leaves earlier
    // nodes with their upgrade requested and later ones untouched.
    for (const std::string& node : nodes)
        if (auto st = UpgradeNode(ctx, clusterID, node, image); !st)
            return base::Error::wrap(fmt::format("upgrade {}: ", node), st.error());
    return base::ok();
}

}  // namespace talos
