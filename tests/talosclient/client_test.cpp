// The Talos client against the test Talos server: mutual TLS, node metadata, deadlines,
// status kinds, failover and closing.
#include "talosclient/client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fixtures/talos_server/talos_server.h"
#include "talosclient/resources.h"

namespace talosclient {
namespace {

using namespace std::chrono_literals;
using fixtures::TalosTestServer;

// closedPort returns a local port nothing listens on.
int closedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

class ClientTest : public ::testing::Test {
  protected:
    void SetUp() override { server.setNode("10.5.0.2"); }

    std::unique_ptr<Client> connect(const std::string& yaml, ClientOptions options = {}) {
        auto config = parseConfig(yaml);
        EXPECT_TRUE(config.ok());
        auto client = Client::create(base::Context::background(), *config, options);
        EXPECT_TRUE(client.ok()) << client.error().text();
        return client.ok() ? std::move(*client) : nullptr;
    }

    TalosTestServer server;
};

TEST_F(ClientTest, CallAddressedToOneNodeWithDeadline) {
    auto client = connect(server.talosconfig());
    auto [ctx, cancel] = base::withTimeout(base::Context::background(), 20s);
    auto reply = client->Version(ctx, "10.5.0.2");
    cancel();
    ASSERT_TRUE(reply.ok()) << reply.error().text();
    EXPECT_EQ(reply->messages(0).version().tag(), "v1.9.5");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "Version");
    EXPECT_EQ(requests[0].node, "10.5.0.2");
    ASSERT_TRUE(requests[0].deadline.has_value());
    EXPECT_GT(*requests[0].deadline, 19s);
    EXPECT_LE(*requests[0].deadline, 20s);
}

TEST_F(ClientTest, NoDeadlineWithoutOne) {
    auto client = connect(server.talosconfig());
    ASSERT_TRUE(client->Version(base::Context::background(), "10.5.0.2").ok());
    EXPECT_FALSE(server.requests().at(0).deadline.has_value());
}

TEST_F(ClientTest, ExpiredDeadlineAndCancelStopTheCall) {
    server.inject({.method = "Reboot", .node = "", .code = {}, .message = "", .delay = 2s});
    auto client = connect(server.talosconfig());

    auto started = std::chrono::steady_clock::now();
    auto [ctx, cancel] = base::withTimeout(base::Context::background(), 150ms);
    auto reply = client->Reboot(ctx, "10.5.0.2", {});
    cancel();
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().is(base::ErrorKind::DeadlineExceeded)) << reply.error().text();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);

    auto [cctx, cancel2] = base::withCancel(base::Context::background());
    std::thread canceller([stop = cancel2] {
        std::this_thread::sleep_for(100ms);
        stop();
    });
    started = std::chrono::steady_clock::now();
    reply = client->Reboot(cctx, "10.5.0.2", {});
    canceller.join();
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().is(base::ErrorKind::Canceled)) << reply.error().text();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);

    // A context that has already ended sends nothing.
    server.clearRequests();
    reply = client->Reboot(cctx, "10.5.0.2", {});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().text(), "rpc error: code = Canceled desc = context canceled");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientTest, StatusCodesBecomeKinds) {
    const struct {
        grpc::StatusCode code;
        base::ErrorKind kind;
        std::string text;
    } cases[] = {
        {grpc::StatusCode::NOT_FOUND, base::ErrorKind::NotFound,
         "rpc error: code = NotFound desc = boom"},
        {grpc::StatusCode::ALREADY_EXISTS, base::ErrorKind::AlreadyExists,
         "rpc error: code = AlreadyExists desc = boom"},
        {grpc::StatusCode::PERMISSION_DENIED, base::ErrorKind::Forbidden,
         "rpc error: code = PermissionDenied desc = boom"},
        {grpc::StatusCode::FAILED_PRECONDITION, base::ErrorKind::Other,
         "rpc error: code = FailedPrecondition desc = boom"},
    };
    auto client = connect(server.talosconfig());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        server.clearFaults();
        server.inject({.method = "Create", .node = "10.5.0.2", .code = c.code, .message = "boom"});
        auto st =
            client->ResourceCreate(base::Context::background(), "10.5.0.2", "runtime", "T", "id");
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text(), c.text);
        EXPECT_EQ(st.error().kind(), c.kind);
    }
}

TEST_F(ClientTest, ResourceWritesCarryWellFormedMetadata) {
    auto client = connect(server.talosconfig());
    auto bg = base::Context::background();
    auto created = client->ResourceCreate(bg, "10.5.0.2", RuntimeNamespace, MaintenanceRequestType,
                                          MaintenanceRequestID);
    ASSERT_TRUE(created.ok()) << created.error().text();
    auto again = client->ResourceCreate(bg, "10.5.0.2", RuntimeNamespace, MaintenanceRequestType,
                                        MaintenanceRequestID);
    EXPECT_TRUE(!again.ok() && again.error().kind() == base::ErrorKind::AlreadyExists);
    auto destroyed = client->ResourceDestroy(bg, "10.5.0.2", RuntimeNamespace,
                                             MaintenanceRequestType, MaintenanceRequestID);
    ASSERT_TRUE(destroyed.ok()) << destroyed.error().text();
    auto gone = client->ResourceDestroy(bg, "10.5.0.2", RuntimeNamespace, MaintenanceRequestType,
                                        MaintenanceRequestID);
    EXPECT_TRUE(!gone.ok() && gone.error().kind() == base::ErrorKind::NotFound);

    const auto create = server.requests().at(0);
    EXPECT_EQ(create.resourceNamespace, "runtime");
    EXPECT_EQ(create.resourceType, "MaintenanceServiceRequests.runtime.talos.dev");
    EXPECT_EQ(create.resourceId, "maintenance");
    EXPECT_EQ(create.resourceVersion, "undefined");
    EXPECT_EQ(create.resourcePhase, "running");
    EXPECT_TRUE(create.hasSpec);
}

TEST_F(ClientTest, LargeConfigurationFitsUnderTheMessageLimit) {
    // 6 MiB is over gRPC's default 4 MiB receive limit.
    std::string big = "machine:\n  type: worker\n# " + std::string(6 << 20, 'x') + "\n";
    fixtures::TalosNode node;
    node.machineConfigs = {{"persistent", big}};
    server.setNode("10.5.0.2", node);
    auto client = connect(server.talosconfig());
    auto resource = client->ResourceGet(base::Context::background(), "10.5.0.2", ConfigNamespace,
                                        MachineConfigType, PersistentConfigID);
    ASSERT_TRUE(resource.ok()) << resource.error().text();
    auto text = machineConfigText(*resource);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, big);
}

TEST_F(ClientTest, ConfigFromYamlSpec) {
    fixtures::TalosNode node;
    node.machineConfigs = {{"v1alpha1", "version: v1alpha1\nmachine:\n  type: init\n"}};
    node.configInYamlSpec = true;
    server.setNode("10.5.0.2", node);
    auto client = connect(server.talosconfig());
    auto resource = client->ResourceGet(base::Context::background(), "10.5.0.2", ConfigNamespace,
                                        MachineConfigType, ActiveConfigID);
    ASSERT_TRUE(resource.ok()) << resource.error().text();
    EXPECT_TRUE(resource->spec().proto_spec().empty());
    auto text = machineConfigText(*resource);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "version: v1alpha1\nmachine:\n  type: init\n");
}

TEST_F(ClientTest, RefusesUntrustedPeers) {
    const fixtures::TalosCredentials& good = server.credentials();
    const fixtures::TalosCredentials& other = server.otherCredentials();
    const struct {
        const char* name;
        std::string endpoint;
        fixtures::TalosCredentials credentials;
    } cases[] = {
        {"server certificate from another CA", server.endpoint(), {other.ca, good.crt, good.key}},
        {"no client certificate", server.endpoint(), {good.ca, "", ""}},
        {"client certificate from another CA", server.endpoint(), {good.ca, other.crt, other.key}},
        {"host name not in the server certificate", "localhost:" + std::to_string(server.port()),
         good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client =
            connect(TalosTestServer::talosconfig({c.endpoint}, {}, c.credentials, "test"));
        ASSERT_NE(client, nullptr);
        auto [ctx, cancel] = base::withTimeout(base::Context::background(), 5s);
        auto reply = client->Version(ctx, "10.5.0.2");
        cancel();
        ASSERT_FALSE(reply.ok());
        EXPECT_TRUE(reply.error().is(base::ErrorKind::Unavailable)) << reply.error().text();
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientTest, FailsOverToTheNextEndpointOnlyWhenUnreachable) {
    std::string dead = "127.0.0.1:" + std::to_string(closedPort());
    auto client = connect(
        TalosTestServer::talosconfig({dead, server.endpoint()}, {}, server.credentials(), "test"));
    EXPECT_EQ(client->targets(), (std::vector<std::string>{dead, server.endpoint()}));
    auto reply = client->Version(base::Context::background(), "10.5.0.2");
    ASSERT_TRUE(reply.ok()) << reply.error().text();

    // An error from the node behind a reached endpoint is the answer, not a reason to retry.
    server.clearRequests();
    auto unknown = client->Version(base::Context::background(), "10.5.0.99");
    ASSERT_FALSE(unknown.ok());
    EXPECT_NE(unknown.error().text().find("10.5.0.99:50000"), std::string::npos);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ClientTest, OptionsOverrideContextAndEndpoints) {
    // The current context "other" and the context "test" both point at unused addresses.
    auto config = parseConfig(server.talosconfig());
    ASSERT_TRUE(config.ok());
    config->contexts["test"].endpoints = {"192.0.2.2"};
    config->contexts["other"] = config->contexts["test"];
    config->context = "other";

    ClientOptions options;
    options.contextName = "test";
    options.endpoints = {server.endpoint()};
    auto client = Client::create(base::Context::background(), *config, options);
    ASSERT_TRUE(client.ok()) << client.error().text();
    EXPECT_EQ((*client)->targets(), std::vector<std::string>{server.endpoint()});
    EXPECT_TRUE((*client)->Version(base::Context::background(), "10.5.0.2").ok());

    auto plain = Client::create(base::Context::background(), *config, {});
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ((*plain)->targets(), std::vector<std::string>{"192.0.2.2:50000"});

    options.contextName = "missing";
    auto missing = Client::create(base::Context::background(), *config, options);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "talosconfig has no context \"missing\"");

    config->context.clear();
    auto none = Client::create(base::Context::background(), *config, {});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text(), "talosconfig has no current context");
}

TEST_F(ClientTest, NoEndpointsAndClosedClientFailCalls) {
    auto client =
        connect(TalosTestServer::talosconfig({}, {"10.5.0.2"}, server.credentials(), "x"));
    auto reply = client->Version(base::Context::background(), "10.5.0.2");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().text(), "talosconfig context \"x\" has no endpoints");

    auto good = connect(server.talosconfig());
    ASSERT_TRUE(good->Version(base::Context::background(), "10.5.0.2").ok());
    good->close();
    auto closed = good->Version(base::Context::background(), "10.5.0.2");
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().text(), "talos client is closed");
}

}  // namespace
}  // namespace talosclient
