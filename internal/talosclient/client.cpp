// A Talos machine API client: mutual TLS from a talosconfig, one node per call, one deadline
// per call taken from the caller's context.
#include "talosclient/client.h"

#include <chrono>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <grpcpp/grpcpp.h>

#include "base/textfmt.h"
#include "talos_cosi.grpc.pb.h"
#include "talos_machine.grpc.pb.h"
#include "talos_storage.grpc.pb.h"
#include "talosclient/credentials.h"
#include "talosclient/endpoints.h"
#include "talosclient/status.h"

namespace talosclient {

// Sends each request to a named node through one of several endpoints, moving on to the next when
// one cannot be reached. create builds one channel per endpoint and three stubs that share it. The
// request methods differ only in stub and messages: each passes a lambda to invoke, which prepares
// the call, ties it to the caller's context and picks the endpoint. m_current keeps the endpoint
// that last succeeded, so the next call starts there. After close, requests fail in invoke before
// reaching a stub.
struct Client::Endpoint {
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<machine::MachineService::Stub> machine;
    std::unique_ptr<storage::StorageService::Stub> storage;
    std::unique_ptr<cosi::resource::State::Stub> state;
};

namespace {

// ca decides which servers are accepted, while key and crt are what this client presents as its
// own identity.
std::shared_ptr<grpc::ChannelCredentials> channelCredentials(const TlsMaterial& tls) {
    grpc::SslCredentialsOptions options;
    options.pem_root_certs = tls.ca;
    options.pem_private_key = tls.key;
    options.pem_cert_chain = tls.crt;
    return grpc::SslCredentials(options);
}

grpc::ChannelArguments channelArguments() {
    grpc::ChannelArguments args;
    // Limits replies only. A larger one fails the call, and without this setting gRPC's default of
    // 4 MB would apply.
    args.SetMaxReceiveMessageSize(MaxMessageSize);
    // A connection of our own, so that closing the client really closes it.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    return args;
}

// The channel leads to an endpoint; the "node" metadata names the machine the request is meant
// for, so one endpoint can carry calls for several nodes. This must run before the call starts, as
// metadata and deadline are read at that point.
void prepareCall(grpc::ClientContext& call, const base::Context& ctx, const std::string& node) {
    call.AddMetadata("node", node);
    if (auto deadline = ctx.deadline()) {
        // The context's deadline is on its own clock, so the time left is carried over to the
        // system clock: with 5 s left, the call ends at now + 5 s. As this is worked out anew for
        // each attempt, failover does not extend the caller's deadline. With no deadline set, the
        // call has no time limit.
        auto remaining = *deadline - base::Context::Clock::now();
        call.set_deadline(
            std::chrono::system_clock::now() +
            std::chrono::duration_cast<std::chrono::system_clock::duration>(remaining));
    }
}

// CancelGuard lets a context's end cancel a call that may already be over.
struct CancelGuard {
    // Held both while cancelling and while clearing call, so the two cannot overlap.
    std::mutex mu;
    // Null once the call is over; the pointed-to context belongs to invoke's stack.
    grpc::ClientContext* call = nullptr;
};

// contextError is the call's error once the caller's context has ended: cancelled calls
// report the context's reason, as Go's gRPC does.
base::Error contextError(const base::Error& err) {
    // Any reason other than a passed deadline is reported as CANCELLED.
    grpc::StatusCode code = err.is(base::ErrorKind::DeadlineExceeded)
                                ? grpc::StatusCode::DEADLINE_EXCEEDED
                                : grpc::StatusCode::CANCELLED;
    return statusError(grpc::Status(code, err.text()));
}

}  // namespace

Client::Client(std::string contextName, std::vector<std::string> targets,
               std::vector<std::unique_ptr<Endpoint>> endpoints)
    : m_contextName(std::move(contextName)),
      m_targets(std::move(targets)),
      m_endpoints(std::move(endpoints)) {}

Client::~Client() {
    close();
}

// Destroying the endpoints releases their stubs and channels. No request may be running, since
// invoke holds a reference into m_endpoints. Closing again, as the destructor does after an
// explicit close, changes nothing.
void Client::close() {
    m_endpoints.clear();
    m_closed = true;
}

base::Result<std::unique_ptr<Client>> Client::create(const base::Context& ctx, const Config& config,
                                                     const ClientOptions& options) {
    if (auto err = ctx.err()) return *err;
    // A context named in the options wins over the talosconfig's current one.
    const std::string& name = options.contextName.empty() ? config.context : options.contextName;
    if (name.empty()) return base::Error("talosconfig has no current context");
    const ConfigContext* context = config.find(name);
    if (context == nullptr)
        return base::Error(fmt::format("talosconfig has no context {}", base::quote(name)),
                           base::ErrorKind::NotFound);
    // Endpoints in the options replace the context's list rather than extend it. If both are
    // empty, create still succeeds and invoke reports the lack on the first request.
    const std::vector<std::string>& endpoints =
        options.endpoints.empty() ? context->endpoints : options.endpoints;

    // Done once before the loop, so a failure here ends create before a channel exists, and all
    // endpoints share the same credentials.
    auto tls = tlsMaterial(name, *context);
    if (!tls) return tls.error();
    auto credentials = channelCredentials(*tls);

    std::vector<std::string> targets;
    std::vector<std::unique_ptr<Endpoint>> conns;
    for (const std::string& endpoint : endpoints) {
        auto target = endpointTarget(endpoint);
        // One endpoint that yields no target fails the whole create; the channels made so far are
        // released with conns.
        if (!target) return target.error();
        auto e = std::make_unique<Endpoint>();
        // Creating a channel does not connect. gRPC does that when a call needs it, so an
        // unreachable endpoint shows up in invoke and not here.
        e->channel = grpc::CreateCustomChannel(*target, credentials, channelArguments());
        e->machine = machine::MachineService::NewStub(e->channel);
        e->storage = storage::StorageService::NewStub(e->channel);
        e->state = cosi::resource::State::NewStub(e->channel);
        // Both lists grow together, so an index means the same endpoint in each. The target is
        // moved only after the channel has used it.
        targets.push_back(std::move(*target));
        conns.push_back(std::move(e));
    }
    return std::unique_ptr<Client>(new Client(name, std::move(targets), std::move(conns)));
}

// Tries endpoints until one succeeds, one gives a real answer, or all have been tried. call may
// run once per endpoint, so it must be repeatable: each run gets a new ClientContext but the same
// captured request and reply.
template <typename Call>
base::Status Client::invoke(const base::Context& ctx, const std::string& node, Call&& call) {
    // Tested before the empty list, because close empties it too and would otherwise be reported
    // as missing endpoints.
    if (m_closed) return base::Error("talos client is closed");
    if (m_endpoints.empty())
        return base::Error(
            fmt::format("talosconfig context {} has no endpoints", base::quote(m_contextName)),
            base::ErrorKind::Invalid);
    if (auto err = ctx.err()) return contextError(*err);
    const std::size_t n = m_endpoints.size();
    for (std::size_t attempt = 0;; ++attempt) {
        // Starts at the last good endpoint and wraps round: with n = 3 and m_current = 2 the order
        // is 2, 0, 1.
        const std::size_t i = (m_current + attempt) % n;
        Endpoint& endpoint = *m_endpoints[i];
        // Declared inside the loop because a ClientContext may serve one call only.
        grpc::ClientContext callCtx;
        prepareCall(callCtx, ctx, node);
        grpc::Status status;
        {
            // The context may end on another thread while the registration goes away, so the
            // callback reaches the call only through this guarded pointer.
            auto guard = std::make_shared<CancelGuard>();
            // Set before onDone, so a callback that fires at once already finds the call.
            guard->call = &callCtx;
            base::Registration reg = ctx.onDone([guard] {
                std::lock_guard lock(guard->mu);
                if (guard->call != nullptr) guard->call->TryCancel();
            });
            status = call(endpoint, callCtx);
            // If a callback is cancelling right now, this waits for it; one that comes later finds
            // null. Either way callCtx is no longer touched when it is destroyed. The lambda
            // shares ownership of the guard, so a late callback still has a valid mutex.
            std::lock_guard lock(guard->mu);
            guard->call = nullptr;
        }
        if (status.ok()) {
            m_current = i;
            return base::ok();
        }
        // A server can send these codes as well. The context's reason is used only when the
        // context has really ended; otherwise the status is returned below as it came.
        if (status.error_code() == grpc::StatusCode::CANCELLED ||
            status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED)
            if (auto err = ctx.err()) return contextError(*err);
        // Fail over only when this endpoint could not be reached at all; an error from a
        // reached endpoint (or from the node behind it) is the answer.
        bool unreachable = status.error_code() == grpc::StatusCode::UNAVAILABLE &&
                           endpoint.channel->GetState(false) == GRPC_CHANNEL_TRANSIENT_FAILURE;
        // With n = 2, an unreachable first endpoint leads to attempt 1, whose failure is returned
        // because 1 + 1 >= 2. UNAVAILABLE on a channel that is not in transient failure is
        // returned at once, so a request such as Reboot is not repeated through another endpoint.
        if (!unreachable || attempt + 1 >= n) return statusError(status);
    }
}

base::Result<machine::VersionResponse> Client::Version(const base::Context& ctx,
                                                       const std::string& node) {
    machine::VersionResponse reply;
    // The lambda fills reply by reference and invoke returns only the status, so reply is handed
    // out only after success. The other methods that return a message follow this pattern.
    auto st = invoke(ctx, node, [&](Endpoint& e, grpc::ClientContext& c) {
        return e.machine->Version(&c, google::protobuf::Empty(), &reply);
    });
    if (!st) return st.error();
    return reply;
}

base::Result<machine::RebootResponse> Client::Reboot(const base::Context& ctx,
                                                     const std::string& node,
                                                     const machine::RebootRequest& request) {
    machine::RebootResponse reply;
    auto st = invoke(ctx, node, [&](Endpoint& e, grpc::ClientContext& c) {
        // request is only read, so a failover attempt sends the same content again.
        return e.machine->Reboot(&c, request, &reply);
    });
    if (!st) return st.error();
    return reply;
}

base::Result<machine::ShutdownResponse> Client::Shutdown(const base::Context& ctx,
                                                         const std::string& node,
                                                         const machine::ShutdownRequest& request) {
    machine::ShutdownResponse reply;
    auto st = invoke(ctx, node, [&](Endpoint& e, grpc::ClientContext& c) {
        return e.machine->Shutdown(&c, request, &reply);
    });
    if (!st) return st.error();
    return reply;
}

base::Result<machine::UpgradeResponse> Client::Upgrade(const base::Context& ctx,
                                                       const std::string& node,
                                                       const machine::UpgradeRequest& request) {
    machine::UpgradeResponse reply;
    auto st = invoke(ctx, node, [&](Endpoint& e, grpc::ClientContext& c) {
        return e.machine->Upgrade(&c, request, &reply);
    });
    if (!st) return st.error();
    return reply;
}

base::Result<machine::ApplyConfigurationResponse> Client::ApplyConfiguration(
    const base::Context& ctx, const std::string& node,
    const machine::ApplyConfigurationRequest& request) {
    machine::ApplyConfigurationResponse reply;
    auto st = invoke(ctx, node, [&](Endpoint& e, grpc::ClientContext& c) {
        return e.machine->ApplyConfiguration(&c, request, &reply);
    });
    if (!st) return st.error();
    return reply;
}

base::Result<machine::MemoryResponse> Client::Memory(const base::Context& ctx,
                                                     const std::string& node) {
    machine::MemoryResponse reply;
    auto st = invoke(ctx, node, [&](Endpoint& e, grpc::ClientContext& c) {
        return e.machine->Memory(&c, google::protobuf::Empty(), &reply);
    });
    if (!st) return st.error();
    return reply;
}

base::Result<machine::StatsResponse> Client::Stats(const base::Context& ctx,
                                                   const std::string& node,
                                                   const machine::StatsRequest& request) {
    machine::StatsResponse reply;
    auto st = invoke(ctx, node, [&](Endpoint& e, grpc::ClientContext& c) {
        return e.machine->Stats(&c, request, &reply);
    });
    if (!st) return st.error();
    return reply;
}

base::Result<storage::DisksResponse> Client::Disks(const base::Context& ctx,
                                                   const std::string& node) {
    storage::DisksResponse reply;
    auto st = invoke(ctx, node, [&](Endpoint& e, grpc::ClientContext& c) {
        // Storage is a separate gRPC service on the same channel, so credentials, size limit and
        // failover are those of the machine calls.
        return e.storage->Disks(&c, google::protobuf::Empty(), &reply);
    });
    if (!st) return st.error();
    return reply;
}

base::Result<cosi::resource::Resource> Client::ResourceGet(const base::Context& ctx,
                                                           const std::string& node,
                                                           const std::string& ns,
                                                           const std::string& type,
                                                           const std::string& id) {
    cosi::resource::GetRequest request;
    request.set_namespace_(ns);
    request.set_type(type);
    request.set_id(id);
    // Called for its side effect: it makes the empty options message present in the request
    // instead of unset.
    request.mutable_options();
    cosi::resource::GetResponse reply;
    auto st = invoke(ctx, node, [&](Endpoint& e, grpc::ClientContext& c) {
        return e.state->Get(&c, request, &reply);
    });
    if (!st) return st.error();
    // Copied out of the local reply. If a successful reply holds no resource, protobuf supplies a
    // default one, so the caller gets an empty Resource and no error.
    return reply.resource();
}

base::Status Client::ResourceCreate(const base::Context& ctx, const std::string& node,
                                    const std::string& ns, const std::string& type,
                                    const std::string& id) {
    cosi::resource::CreateRequest request;
    auto* meta = request.mutable_resource()->mutable_metadata();
    meta->set_namespace_(ns);
    meta->set_type(type);
    meta->set_id(id);
    // Version and phase are fixed; the caller chooses only namespace, type and id.
    meta->set_version("undefined");
    meta->set_phase("running");
    // Present but empty: the resource carries nothing beyond its metadata.
    request.mutable_resource()->mutable_spec();
    request.mutable_options();
    cosi::resource::CreateResponse reply;
    // The reply is dropped and a refusal is passed on as an error. A caller for whom an existing
    // resource counts as success must test for that itself.
    return invoke(ctx, node, [&](Endpoint& e, grpc::ClientContext& c) {
        return e.state->Create(&c, request, &reply);
    });
}

base::Status Client::ResourceDestroy(const base::Context& ctx, const std::string& node,
                                     const std::string& ns, const std::string& type,
                                     const std::string& id) {
    cosi::resource::DestroyRequest request;
    request.set_namespace_(ns);
    request.set_type(type);
    request.set_id(id);
    request.mutable_options();
    cosi::resource::DestroyResponse reply;
    // As in ResourceCreate, a refusal stays an error, so treating an absent resource as success is
    // left to the caller.
    return invoke(ctx, node, [&](Endpoint& e, grpc::ClientContext& c) {
        return e.state->Destroy(&c, request, &reply);
    });
}

}  // namespace talosclient
