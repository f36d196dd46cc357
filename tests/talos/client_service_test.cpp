// ClientService against the test Talos server: resolution and fallback, node lists, every node
// operation's request, limit and text, health, roles, maintenance, batches and the App guard.
#include "talos/client_service.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "core/app.h"
#include "fixtures/talos_server/talos_server.h"
#include "fixtures/tempdir.h"
#include "talosclient/talosconfig.h"

namespace talos {
namespace {

using namespace std::chrono_literals;
using fixtures::TalosFault;
using fixtures::TalosNode;
using fixtures::TalosRequest;
using fixtures::TalosTestServer;
using Strings = std::vector<std::string>;

// Runs the service against a Talos test server in the same process and compares the returned text,
// the requests the server recorded and the deadlines they carried. The fixture ties these
// together: its profiles feed the service's resolver, and a talosconfig on disk points to the
// server. Tests change nodes and profiles or inject faults between calls. Requests and faults pile
// up in the server, so a test with several steps clears them in between. The last test goes one
// level higher, through the App and its guard for control-plane nodes.
const std::string CP = "10.5.0.2";
const std::string W1 = "10.5.0.3";
const std::string W2 = "10.5.0.4";

// The id is the one the config resource is stored under. Tests pass persistent or v1alpha1 to
// decide which of the service's reads finds it.
TalosNode withConfig(const std::string& id, const std::string& yaml) {
    TalosNode node;
    node.machineConfigs = {{id, yaml}};
    return node;
}

// An empty method makes the fault hit whatever operation reaches the node, which several tests
// rely on.
TalosFault fault(const std::string& method, const std::string& node, grpc::StatusCode code,
                 const std::string& message) {
    TalosFault f;
    f.method = method;
    f.node = node;
    f.code = code;
    f.message = message;
    return f;
}

// Success becomes the word ok and failure the error's text, so a table can hold both outcomes in
// one string column.
std::string text(const base::Status& st) {
    return st ? "ok" : st.error().text();
}
// The value of a result is dropped here; a test that needs it reads it from the result itself.
template <typename T>
std::string text(const base::Result<T>& r) {
    return r ? "ok" : r.error().text();
}

// expectDeadline checks that a request's deadline was the operation's limit (the wire rounds
// the timeout up a little).
void expectDeadline(const TalosRequest& r, std::chrono::milliseconds limit) {
    // A failed ASSERT leaves this helper and not the calling test, but it does keep the lines
    // below from reading an empty optional.
    ASSERT_TRUE(r.deadline.has_value()) << r.method;
    // Some time passes before the request is recorded, hence the room below the limit. A 20 s
    // limit accepts anything above 18 s and up to 20.1 s, so a mistaken 30 s limit would be
    // caught.
    EXPECT_GT(*r.deadline, limit - 2s) << r.method;
    EXPECT_LE(*r.deadline, limit + 100ms) << r.method;
}

// openSockets counts this process's socket descriptors (client and server ends alike).
int openSockets() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // Other threads may close a descriptor between the listing and this read. The error code
        // turns that into a skipped entry instead of an exception.
        auto target = std::filesystem::read_symlink(entry.path(), ec);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the link target begins with the socket prefix.
        if (!ec && target.string().rfind("socket:", 0) == 0) ++n;
    }
    return n;
}

class ClientServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.setNode(CP, withConfig("persistent", "machine:\n  type: controlplane\n"));
        server.setNode(W1, withConfig("persistent", "machine:\n  type: worker\n"));
        addCluster("c1", {CP, W1});
    }

    // addCluster writes a talosconfig for the server listing the nodes and adds its profile.
    ClusterProfile& addCluster(const std::string& id, const Strings& nodes) {
        ClusterProfile p;
        p.ID = id;
        p.Name = id + "-name";
        p.TalosConfig = dir.write(id + ".talosconfig", server.talosconfig(nodes));
        profiles.push_back(p);
        // The reference points into the vector, and the next addCluster may move the elements. Use
        // it within the same statement, as the tests do.
        return profiles.back();
    }

    // The lambda reads the members when the service calls it, so a change to profiles or
    // resolverFails takes effect with the next operation. It returns a copy of the list, and the
    // captured pointer requires the fixture to outlive the service.
    ProfileResolver resolver() {
        return [this](const base::Context&) -> base::Result<std::vector<ClusterProfile>> {
            if (resolverFails) return base::Error("read store: broken");
            return profiles;
        };
    }

    // The server's order is kept, so a test can pick a request by its position.
    std::vector<TalosRequest> requests(const std::string& method) const {
        std::vector<TalosRequest> out;
        for (const TalosRequest& r : server.requests())
            if (r.method == method) out.push_back(r);
        return out;
    }

    // Members are destroyed in reverse order, so the service goes first, before the profiles its
    // resolver reads and the server it talks to.
    TalosTestServer server;
    fixtures::TempDir dir;
    std::vector<ClusterProfile> profiles;
    bool resolverFails = false;
    ClientService svc{resolver()};
    const base::Context bg = base::Context::background();
};

TEST_F(ClientServiceTest, UnresolvableProfilesGoToTheMemoryService) {
    // The three profiles break at different steps: no path at all, a path without a file, and a
    // file that is not valid YAML.
    addCluster("c2", {CP}).TalosConfig = "";
    addCluster("c3", {CP}).TalosConfig = dir.file("missing");
    addCluster("c4", {CP}).TalosConfig = dir.write("broken", "contexts: [\n");
    // The parse error is taken from the loader itself, so the expected text follows the YAML
    // library's wording.
    auto broken = talosclient::loadConfig(dir.file("broken"));
    ASSERT_FALSE(broken.ok());
    // The answer carries why the profile did not resolve; an id no profile has says enough.
    const struct {
        const char* name;
        std::string id;
        bool resolverFails;
        std::string cause;
    } cases[] = {
        {"no profile has the id", "nope", false, ""},
        {"id differs in case", "C1", false, ""},
        {"id differs by blanks", " c1", false, ""},
        {"empty talosconfig path", "c2", false,
         ": profile \"c2-name\": cluster c2-name missing talosconfig path"},
        {"missing talosconfig", "c3", false,
         ": profile \"c3-name\": open " + dir.file("missing") + ": no such file or directory"},
        {"broken talosconfig", "c4", false, ": profile \"c4-name\": " + broken.error().text()},
        {"resolver fails", "c1", true, ": read store: broken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resolverFails = c.resolverFails;
        // For c2 this gives unknown cluster: c2, followed by the profile's name and the missing
        // path. For an id that no profile has, it ends after the id.
        const std::string unknown = "unknown cluster: " + c.id + c.cause;
        const std::vector<std::pair<const char*, std::string>> results = {
            {"ListNodes", text(svc.ListNodes(bg, c.id))},
            {"RebootNode", text(svc.RebootNode(bg, c.id, CP))},
            {"ShutdownNode", text(svc.ShutdownNode(bg, c.id, CP))},
            {"EnterMaintenanceMode", text(svc.EnterMaintenanceMode(bg, c.id, CP))},
            {"ExitMaintenanceMode", text(svc.ExitMaintenanceMode(bg, c.id, CP))},
            {"NodeVersion", text(svc.NodeVersion(bg, c.id, CP))},
            {"UpgradeNode", text(svc.UpgradeNode(bg, c.id, CP, "img"))},
            {"ReadMachineConfig", text(svc.ReadMachineConfig(bg, c.id, CP))},
            {"ApplyMachineConfig", text(svc.ApplyMachineConfig(bg, c.id, CP, "x", false))},
            {"GetHealth", text(svc.GetHealth(bg, c.id))},
            {"NodeMetrics", text(svc.NodeMetrics(bg, c.id, CP))},
            {"NodeRole", text(svc.NodeRole(bg, c.id, CP))},
        };
        for (const auto& [op, got] : results) EXPECT_EQ(got, unknown) << op;
        // The diff reads its first node first, so the prefix names CP. The batches name W1 because
        // it is the first entry of their list and they stop there.
        EXPECT_EQ(text(svc.ConfigDiff(bg, c.id, CP, W1)), "read config for " + CP + ": " + unknown);
        EXPECT_EQ(text(svc.BatchReboot(bg, c.id, {W1, CP})), "reboot " + W1 + ": " + unknown);
        EXPECT_EQ(text(svc.BatchUpgrade(bg, c.id, {W1, CP}, "img")),
                  "upgrade " + W1 + ": " + unknown);
    }
    // None of the cases may get as far as contacting the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientServiceTest, ListNodesFromTalosconfig) {
    auto conf = [&](const std::string& name, const std::string& yaml) {
        return dir.write(name, yaml);
    };
    // The table fixes the order of sources: the context's nodes, then its endpoints, and the
    // profile's API endpoint when the context is missing. Endpoints are cut down to the host, so
    // [fd00::1]:50000 becomes fd00::1, while the bare address fd00::2 keeps all its colons.
    const struct {
        const char* name;
        std::string path, context, api;
        Strings nodes;
        std::string error;
    } cases[] = {
        {"nodes in file order, whatever the api endpoint",
         conf("a", "context: a\ncontexts:\n  a:\n    endpoints: [e1]\n    nodes: [n2, n1]\n"),
         "",
         "https://10.9.0.1:6443",
         {"n2", "n1"},
         ""},
        {"endpoints when there are no nodes",
         conf("b", "context: a\ncontexts:\n  a:\n    endpoints: [e1, e2]\n"),
         "",
         "",
         {"e1", "e2"},
         ""},
        // Talos refuses a node target with a port ("invalid target").
        {"endpoints as nodes lose their ports",
         conf("b2",
              "context: a\ncontexts:\n  a:\n    endpoints: ['10.0.0.1:50000', '[fd00::1]:50000', "
              "'fd00::2', 'https://cp.example.com:443']\n"),
         "",
         "",
         {"10.0.0.1", "fd00::1", "fd00::2", "cp.example.com"},
         ""},
        {"profile context wins over the current one",
         conf("c", "context: a\ncontexts:\n  a:\n    nodes: [n1]\n  b:\n    nodes: [m1]\n"),
         "b",
         "",
         {"m1"},
         ""},
        {"missing context with an api endpoint",
         conf("d", "context: a\ncontexts:\n  a:\n    nodes: [n1]\n"),
         "gone",
         "https://10.9.0.1:6443",
         {"10.9.0.1"},
         ""},
        {"no current context with an api endpoint",
         conf("e", "contexts: {}\n"),
         "",
         "10.9.0.7",
         {"10.9.0.7"},
         ""},
        {"neither nodes, endpoints nor api endpoint",
         conf("f", "context: a\ncontexts:\n  a:\n    ca: eA==\n"),
         "",
         "",
         {},
         "no talos nodes configured for cluster c9-name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The assignment replaces the whole list, including the profile added in SetUp, so the one
        // from the table is all the resolver returns.
        profiles = {ClusterProfile{"c9", "c9-name", c.path, c.context, c.api}};
        auto nodes = svc.ListNodes(bg, "c9");
        // An empty error column marks the cases that are expected to succeed.
        if (c.error.empty()) {
            ASSERT_TRUE(nodes.ok()) << nodes.error().text();
            EXPECT_EQ(*nodes, c.nodes);
        } else {
            EXPECT_EQ(text(nodes), c.error);
        }
    }
}

TEST_F(ClientServiceTest, TalosconfigPathBelowHome) {
    const char* old = std::getenv("HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("HOME", dir.path().c_str(), 1);
    dir.write("home.talosconfig", "context: a\ncontexts:\n  a:\n    nodes: [h1]\n");
    // Both the blanks around the path and the leading ~/ have to be dealt with before the file is
    // found.
    profiles = {ClusterProfile{"h", "h", "  ~/home.talosconfig ", "", ""}};
    // The result is checked further down, after HOME is restored, so a failing assertion cannot
    // leave the changed variable to later tests.
    auto nodes = svc.ListNodes(bg, "h");
    if (old)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
    ASSERT_TRUE(nodes.ok()) << nodes.error().text();
    EXPECT_EQ(*nodes, Strings{"h1"});
}

TEST_F(ClientServiceTest, ListNodesContactsNoNode) {
    // The node is gone from the server but must still be listed, because the list comes from the
    // talosconfig alone.
    server.removeNode(CP);
    auto nodes = svc.ListNodes(bg, "c1");
    ASSERT_TRUE(nodes.ok());
    EXPECT_EQ(*nodes, (Strings{CP, W1}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientServiceTest, PowerUpgradeApplyAndVersionRequests) {
    ASSERT_EQ(text(svc.RebootNode(bg, "c1", W1)), "ok");
    ASSERT_EQ(text(svc.ShutdownNode(bg, "c1", W1)), "ok");
    // The leading blank is deliberate input: the image must reach the node unchanged, as the check
    // of the recorded request shows.
    ASSERT_EQ(text(svc.UpgradeNode(bg, "c1", W1, " ghcr.io/siderolabs/installer:v1.9.5")), "ok");
    ASSERT_EQ(text(svc.ApplyMachineConfig(bg, "c1", W1, "machine: {}\n", true)), "ok");
    ASSERT_EQ(text(svc.ApplyMachineConfig(bg, "c1", W1, "", false)), "ok");
    auto version = svc.NodeVersion(bg, "c1", W1);
    ASSERT_EQ(text(version), "ok");
    EXPECT_EQ(*version, "v1.9.5 3a1b2c4d");

    auto rq = server.requests();
    // The requests are looked up by position, so they follow the calls above. Six calls gave six
    // requests, which also shows that none of them reads the node's role or version on the side.
    ASSERT_EQ(rq.size(), 6u);
    for (const TalosRequest& r : rq) EXPECT_EQ(r.node, W1) << r.method;
    EXPECT_EQ(rq[0].method, "Reboot");
    EXPECT_EQ(rq[0].mode, 0);
    // Each group of operations has its own limit: 20 s for reboot and shutdown, 120 s for an
    // upgrade, 30 s for a config apply and 10 s for a version query.
    expectDeadline(rq[0], 20s);
    EXPECT_EQ(rq[1].method, "Shutdown");
    EXPECT_FALSE(rq[1].force);
    expectDeadline(rq[1], 20s);
    EXPECT_EQ(rq[2].method, "Upgrade");
    EXPECT_EQ(rq[2].image, " ghcr.io/siderolabs/installer:v1.9.5");
    EXPECT_FALSE(rq[2].stage);
    EXPECT_FALSE(rq[2].force);
    expectDeadline(rq[2], 120s);
    EXPECT_EQ(rq[3].method, "ApplyConfiguration");
    EXPECT_EQ(rq[3].mode, 2);  // NO_REBOOT
    EXPECT_EQ(rq[3].data, "machine: {}\n");
    EXPECT_FALSE(rq[3].dryRun);
    expectDeadline(rq[3], 30s);
    EXPECT_EQ(rq[4].mode, 0);  // REBOOT
    EXPECT_EQ(rq[4].data, "");
    EXPECT_EQ(rq[5].method, "Version");
    expectDeadline(rq[5], 10s);
}

// Talos 1.14 answers a REBOOT-mode apply with Unimplemented; such a node gets the config in
// NO_REBOOT mode and then a reboot, while older nodes keep the single call.
TEST_F(ClientServiceTest, RebootApplyFallsBackWhereRebootModeIsUnimplemented) {
    TalosNode current = withConfig("persistent", "machine:\n  type: worker\n");
    // This node refuses an apply with mode 0 and accepts one with mode 2. W2 lacks the flag and
    // takes the call as it is.
    current.rebootApplyUnimplemented = true;
    server.setNode(W1, current);
    server.setNode(W2, withConfig("persistent", "machine:\n  type: worker\n"));
    addCluster("c2", {W1, W2});
    const std::string cfg = "machine:\n  type: worker\n  install: {}\n";

    ASSERT_EQ(text(svc.ApplyMachineConfig(bg, "c2", W1, cfg, false)), "ok");
    auto rq = server.requests();
    // The trace is an apply with mode 0 that is refused, the same apply with mode 2, then the
    // reboot that makes up for the difference.
    ASSERT_EQ(rq.size(), 3u);
    const struct {
        const char* method;
        int mode;
    } want[] = {{"ApplyConfiguration", 0}, {"ApplyConfiguration", 2}, {"Reboot", 0}};
    for (size_t i = 0; i < rq.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rq[i].method, want[i].method);
        EXPECT_EQ(rq[i].mode, want[i].mode);
        EXPECT_EQ(rq[i].node, W1);
        // The closing reboot also runs under the 30 s of an apply and not under the 20 s of a
        // plain reboot.
        expectDeadline(rq[i], 30s);
    }
    EXPECT_EQ(rq[1].data, cfg);

    server.clearRequests();
    // Neither of these two calls needs the fallback: W2 supports the reboot mode, and the second
    // call asks W1 for no reboot to begin with.
    ASSERT_EQ(text(svc.ApplyMachineConfig(bg, "c2", W2, cfg, false)), "ok");
    ASSERT_EQ(text(svc.ApplyMachineConfig(bg, "c2", W1, cfg, true)), "ok");
    rq = server.requests();
    ASSERT_EQ(rq.size(), 2u);
    EXPECT_EQ(rq[0].method, "ApplyConfiguration");
    EXPECT_EQ(rq[0].node, W2);
    EXPECT_EQ(rq[0].mode, 0);
    EXPECT_EQ(rq[1].node, W1);
    EXPECT_EQ(rq[1].mode, 2);

    // An error of either step names the step.
    server.clearRequests();
    // Both applies go through and the reboot fails, so the config is already on the node when the
    // error comes back. The prefix tells the caller so.
    server.inject(fault("Reboot", W1, grpc::StatusCode::FAILED_PRECONDITION, "busy"));
    EXPECT_EQ(text(svc.ApplyMachineConfig(bg, "c2", W1, cfg, false)),
              "reboot after config apply: rpc error: code = FailedPrecondition desc = busy");
    EXPECT_EQ(requests("ApplyConfiguration").size(), 2u);
    server.clearFaults();
    server.clearRequests();
    // The fault hits both applies. The first Unimplemented starts the fallback, the second one
    // ends it, and the reboot must not follow because the config was never accepted.
    server.inject(fault("ApplyConfiguration", W1, grpc::StatusCode::UNIMPLEMENTED, "no apply"));
    EXPECT_EQ(text(svc.ApplyMachineConfig(bg, "c2", W1, cfg, false)),
              "apply config without reboot: rpc error: code = Unimplemented desc = no apply");
    EXPECT_EQ(requests("ApplyConfiguration").size(), 2u);
    EXPECT_TRUE(requests("Reboot").empty());
}

TEST_F(ClientServiceTest, EveryOperationClosesItsConnection) {
    ASSERT_TRUE(svc.RebootNode(bg, "c1", W1).ok());  // let gRPC set up its own sockets
    std::this_thread::sleep_for(200ms);
    // The baseline is taken after a first call and a short pause, so sockets that gRPC keeps for
    // itself are not counted as leaks.
    const int before = openSockets();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(svc.RebootNode(bg, "c1", W1).ok());
        // The failing call matters here: a connection must be closed on the error path too.
        ASSERT_FALSE(svc.NodeVersion(bg, "c1", "10.5.0.99").ok());
        ASSERT_TRUE(svc.GetHealth(bg, "c1").ok());
        ASSERT_TRUE(svc.NodeMetrics(bg, "c1", W1).ok());
    }
    // Both ends of a closed connection go away shortly after the call returns.
    for (int i = 0; i < 50 && openSockets() > before; ++i) std::this_thread::sleep_for(20ms);
    // Fewer sockets than before is fine, as some counted in the baseline may have closed since.
    EXPECT_LE(openSockets(), before);
}

TEST_F(ClientServiceTest, VersionWithoutVersionInformationIsUnknown) {
    TalosNode node;
    node.versionInfo = false;
    server.setNode(W1, node);
    // A node that answers without version data still gives a successful result, with a fixed word
    // as its value.
    EXPECT_EQ(svc.NodeVersion(bg, "c1", W1).value(), "unknown");
}

TEST_F(ClientServiceTest, RequestErrorsPassThrough) {
    // With no method named, the one fault serves all five operations below.
    server.inject(fault("", W1, grpc::StatusCode::FAILED_PRECONDITION,
                        "method is not supported in container mode"));
    // The service adds no prefix of its own: the text is the gRPC code by name, then the node's
    // message.
    const std::string err =
        "rpc error: code = FailedPrecondition desc = method is not supported in container mode";
    EXPECT_EQ(text(svc.RebootNode(bg, "c1", W1)), err);
    EXPECT_EQ(text(svc.ShutdownNode(bg, "c1", W1)), err);
    EXPECT_EQ(text(svc.UpgradeNode(bg, "c1", W1, "img")), err);
    EXPECT_EQ(text(svc.ApplyMachineConfig(bg, "c1", W1, "x", false)), err);
    EXPECT_EQ(text(svc.NodeVersion(bg, "c1", W1)), err);
    // A node the endpoint cannot reach.
    EXPECT_EQ(text(svc.RebootNode(bg, "c1", "10.5.0.99")).rfind("rpc error: code = Unavailable", 0),
              0u);
}

TEST_F(ClientServiceTest, ClientCreationErrorIsReturned) {
    // The profile itself still resolves, so this is not reported as an unknown cluster. The
    // missing context is found in the talosconfig, before anything is sent.
    profiles[0].TalosContext = "other";
    EXPECT_EQ(text(svc.RebootNode(bg, "c1", W1)), "talosconfig has no context \"other\"");
    EXPECT_EQ(text(svc.GetHealth(bg, "c1")), "talosconfig has no context \"other\"");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientServiceTest, ApiEndpointReplacesTheContextEndpoints) {
    // The context's own endpoint is unused; the profile's API endpoint names the server.
    profiles[0].TalosConfig =
        dir.write("other.talosconfig",
                  TalosTestServer::talosconfig({"192.0.2.1"}, {W1}, server.credentials(), "test"));
    profiles[0].APIEndpoint = server.endpoint();  // address and port: used whole
    ASSERT_EQ(text(svc.RebootNode(bg, "c1", W1)), "ok");
    EXPECT_EQ(requests("Reboot").at(0).node, W1);

    // A URL loses its port, so the call goes to port 50000, where the server is not.
    server.clearRequests();
    profiles[0].APIEndpoint = "https://" + server.endpoint();
    EXPECT_FALSE(svc.RebootNode(bg, "c1", W1).ok());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientServiceTest, LimitExpiresQuickly) {
    ClientTimeouts timeouts;
    // Only the limit for power operations is shortened, and the server holds its answer back for 2
    // s. The bound of 1500 ms below lies under that delay, so the call must have ended by the
    // limit and not by the late answer.
    timeouts.power = 150ms;
    ClientService fast(resolver(), timeouts);
    TalosFault slow;
    slow.method = "Reboot";
    slow.delay = 2s;
    server.inject(slow);
    auto started = std::chrono::steady_clock::now();
    auto st = fast.RebootNode(bg, "c1", W1);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().is(base::ErrorKind::DeadlineExceeded)) << st.error().text();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
}

TEST_F(ClientServiceTest, MaintenanceModeStatusCodes) {
    const std::string type = "MaintenanceServiceRequests.runtime.talos.dev";
    // Entering creates a resource and leaving destroys it, so repeating either one must succeed:
    // already-exists is fine on entering and not-found on leaving. The opposite pairings stay
    // errors, as do refusals and a node that is down.
    const struct {
        const char* name;
        bool enter;
        bool exists;
        std::optional<grpc::StatusCode> code;
        std::string result;
    } cases[] = {
        {"enter creates the request", true, false, {}, "ok"},
        {"enter when it exists", true, true, {}, "ok"},
        {"enter refused by the node", true, false, grpc::StatusCode::PERMISSION_DENIED,
         "rpc error: code = PermissionDenied desc = write access is not allowed"},
        {"enter with the node down", true, false, grpc::StatusCode::UNAVAILABLE,
         "rpc error: code = Unavailable desc = write access is not allowed"},
        {"enter with not-found", true, false, grpc::StatusCode::NOT_FOUND,
         "rpc error: code = NotFound desc = write access is not allowed"},
        {"exit destroys the request", false, true, {}, "ok"},
        {"exit when it is absent", false, false, {}, "ok"},
        {"exit refused by the node", false, true, grpc::StatusCode::PERMISSION_DENIED,
         "rpc error: code = PermissionDenied desc = write access is not allowed"},
        {"exit with already-exists", false, true, grpc::StatusCode::ALREADY_EXISTS,
         "rpc error: code = AlreadyExists desc = write access is not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TalosNode node;
        // The string is made of namespace, type and id, the same three parts that are checked on
        // the recorded request.
        if (c.exists) node.resources = {"runtime/" + type + "/maintenance"};
        server.setNode(W1, node);
        server.clearFaults();
        server.clearRequests();
        if (c.code)
            server.inject(
                fault(c.enter ? "Create" : "Destroy", W1, *c.code, "write access is not allowed"));
        auto st = c.enter ? svc.EnterMaintenanceMode(bg, "c1", W1)
                          : svc.ExitMaintenanceMode(bg, "c1", W1);
        EXPECT_EQ(text(st), c.result);
        auto rq = server.requests();
        // One request means the service does not look first whether the resource exists; it acts
        // and interprets the status code.
        ASSERT_EQ(rq.size(), 1u);
        EXPECT_EQ(rq[0].method, c.enter ? "Create" : "Destroy");
        EXPECT_EQ(rq[0].node, W1);
        EXPECT_EQ(rq[0].resourceNamespace, "runtime");
        EXPECT_EQ(rq[0].resourceType, type);
        EXPECT_EQ(rq[0].resourceId, "maintenance");
        expectDeadline(rq[0], 20s);
        if (!c.code) {
            // Without an injected fault the node's state must match the call: the resource is
            // there after entering and gone after leaving.
            EXPECT_EQ(server.node(W1)->resources.empty(), !c.enter);
        }
    }
}

TEST_F(ClientServiceTest, ReadMachineConfigFallsBackToTheActiveConfig) {
    const std::string config = "version: v1alpha1\nmachine:\n  type: worker\n";
    // The service reads the persistent resource first and turns to v1alpha1 only when that one is
    // not found. If both are missing, the error of the second read is returned, so it names
    // v1alpha1. The ids column lists the reads expected for each case.
    const struct {
        const char* name;
        TalosNode node;
        std::optional<grpc::StatusCode> persistentFault;
        Strings ids;
        std::string result;
    } cases[] = {
        {"persistent config", withConfig("persistent", config), {}, {"persistent"}, config},
        {"before Talos 1.10",
         withConfig("v1alpha1", config),
         {},
         {"persistent", "v1alpha1"},
         config},
        {"neither exists",
         TalosNode{},
         {},
         {"persistent", "v1alpha1"},
         "rpc error: code = NotFound desc = resource "
         "MachineConfigs.config.talos.dev(config/v1alpha1@undefined) doesn't exist"},
        {"other error: no second read",
         withConfig("v1alpha1", config),
         grpc::StatusCode::PERMISSION_DENIED,
         {"persistent"},
         "rpc error: code = PermissionDenied desc = not authorized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setNode(W1, c.node);
        server.clearFaults();
        server.clearRequests();
        if (c.persistentFault)
            server.inject(fault("Get", W1, *c.persistentFault, "not authorized"));
        auto got = svc.ReadMachineConfig(bg, "c1", W1);
        // Content and error share one column, as a case yields either the one or the other.
        EXPECT_EQ(got ? *got : got.error().text(), c.result);
        Strings ids;
        for (const TalosRequest& r : server.requests()) {
            EXPECT_EQ(r.method, "Get");
            EXPECT_EQ(r.resourceNamespace, "config");
            EXPECT_EQ(r.resourceType, "MachineConfigs.config.talos.dev");
            expectDeadline(r, 20s);
            ids.push_back(r.resourceId);
        }
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(ClientServiceTest, NodeRoleFromTheConfiguration) {
    // The type is compared without regard to case or surrounding blanks, and init counts as
    // controlplane. In a file with several documents the one with the machine section decides. A
    // config that cannot be parsed or names another type gives unknown, not an error.
    const struct {
        const char* name;
        std::string config, role;
    } cases[] = {
        {"controlplane", "machine:\n  type: controlplane\n", "controlplane"},
        {"controlplane with a blank", "machine:\n  type: 'ControlPlane '\n", "controlplane"},
        {"worker", "machine:\n  type: worker\n", "worker"},
        {"init", "machine:\n  type: init\n", "controlplane"},
        {"multi-document",
         "apiVersion: v1alpha1\nkind: SideroLinkConfig\n---\nmachine:\n  type: "
         "controlplane\n",
         "controlplane"},
        {"broken yaml", "machine: [\n", "unknown"},
        {"other word", "machine:\n  type: join\n", "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setNode(W1, withConfig("persistent", c.config));
        auto role = svc.NodeRole(bg, "c1", W1);
        EXPECT_EQ(role ? *role : role.error().text(), c.role);
    }
    server.removeNode(W1);
    // An unreachable node is an error and not unknown, because its configuration was never read.
    EXPECT_EQ(text(svc.NodeRole(bg, "c1", W1)).rfind("rpc error: code = Unavailable", 0), 0u);
}

TEST_F(ClientServiceTest, NodeMetricsReport) {
    TalosNode node;
    // Sizes are cut to whole MiB: 8389120 KiB divided by 1024 is 8192.5 and is printed as 8192.
    node.memTotal = 8 * 1024 * 1024 + 512;  // kibibytes: 8 GiB and a half MiB
    node.memFree = 4 * 1024 * 1024;
    node.memAvailable = 6 * 1024 * 1024;
    node.stats = {{"apid", 120, 4096}, {"machined", 7, 1 << 20}};
    // Disk sizes are in bytes. The five extra bytes vanish in the division, which leaves 524288
    // MiB.
    node.disks = {{"/dev/sda", 512ull * 1024 * 1024 * 1024 + 5, "QEMU HARDDISK"}};
    server.setNode(W1, node);

    auto report = svc.NodeMetrics(bg, "c1", W1);
    ASSERT_TRUE(report.ok()) << report.error().text();
    EXPECT_EQ(*report,
              "Memory: total=8192 MiB, free=4096 MiB, available=6144 MiB\n"
              "Stats:\n"
              "  apid: cpu_usage=120, memory_usage=4096\n"
              "  machined: cpu_usage=7, memory_usage=1048576\n"
              "Disks:\n"
              "  /dev/sda: size=524288 MiB, model=QEMU HARDDISK\n");
    auto rq = server.requests();
    // The three sections come from three calls in a fixed order, the same order in which the
    // report prints them.
    ASSERT_EQ(rq.size(), 3u);
    EXPECT_EQ(rq[0].method, "Memory");
    EXPECT_EQ(rq[1].method, "Stats");
    EXPECT_EQ(rq[1].statsNamespace, "system");
    EXPECT_EQ(rq[1].driver, 0);  // CONTAINERD
    EXPECT_EQ(rq[2].method, "Disks");
    for (const TalosRequest& r : rq) {
        EXPECT_EQ(r.node, W1);
        expectDeadline(r, 20s);
    }
}

TEST_F(ClientServiceTest, NodeMetricsShareOneLimit) {
    ClientTimeouts timeouts;
    // Wide margins: connection set-up under a loaded machine must not use up the first call's
    // share.
    timeouts.metrics = 2500ms;
    ClientService fast(resolver(), timeouts);
    TalosNode node;
    node.memTotal = 1024;
    server.setNode(W1, node);
    // The 2500 ms cover all three calls. Memory uses up 1500 ms and leaves 1000 ms, so Stats,
    // which also needs 1500 ms, is cut. Nothing is left for Disks, which fails without reaching
    // the server.
    for (const char* method : {"Memory", "Stats"}) {
        TalosFault slow;
        slow.method = method;
        slow.delay = 1500ms;
        server.inject(slow);
    }
    auto report = fast.NodeMetrics(bg, "c1", W1);
    // The report counts as successful although two of its sections hold errors.
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(
        *report,
        "Memory: total=1 MiB, free=0 MiB, available=0 MiB\n"
        "Stats: error: rpc error: code = DeadlineExceeded desc = context deadline exceeded\n"
        "Disks: error: rpc error: code = DeadlineExceeded desc = context deadline exceeded\n");
    EXPECT_TRUE(requests("Disks").empty());
}

TEST_F(ClientServiceTest, NodeMetricsSectionsFailApart) {
    TalosNode node;
    // Memory is counted in KiB and disks in bytes, so 2048 prints as 2 MiB and 10 << 20 as 10 MiB.
    node.memTotal = 2048;
    node.disks = {{"/dev/vda", 10 << 20, "virt"}};
    server.setNode(W1, node);
    // The failure sits in the middle section, which shows that the one after it is still fetched.
    server.inject(fault("Stats", W1, grpc::StatusCode::UNAVAILABLE, "containerd down"));
    auto report = svc.NodeMetrics(bg, "c1", W1);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(*report,
              "Memory: total=2 MiB, free=0 MiB, available=0 MiB\n"
              "Stats: error: rpc error: code = Unavailable desc = containerd down\n"
              "Disks:\n"
              "  /dev/vda: size=10 MiB, model=virt\n");

    server.removeNode(W1);
    report = svc.NodeMetrics(bg, "c1", W1);
    // Even with the node gone and all three calls failing, the result is a report whose sections
    // carry the errors.
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->rfind("Memory: error: rpc error: code = Unavailable", 0), 0u);
    EXPECT_NE(report->find("\nStats: error: "), std::string::npos);
    EXPECT_NE(report->find("\nDisks: error: "), std::string::npos);
}

TEST_F(ClientServiceTest, HealthCountsReachableNodes) {
    addCluster("three", {CP, W1, W2});
    const struct {
        const char* name;
        Strings up;
        std::string health;
    } cases[] = {
        {"all reachable", {CP, W1, W2}, "healthy"},
        {"one of three", {W1}, "degraded (1/3 reachable)"},
        {"none", {}, "unreachable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All nodes are removed first and the listed ones set again, so no case inherits nodes
        // from the one before.
        for (const std::string& n : {CP, W1, W2}) server.removeNode(n);
        for (const std::string& n : c.up) server.setNode(n);
        server.clearRequests();
        auto health = svc.GetHealth(bg, "three");
        ASSERT_TRUE(health.ok()) << health.error().text();
        EXPECT_EQ(*health, c.health);
        auto rq = server.requests();
        // The server records probes for removed nodes as well, so the count is three in each case.
        // A node that fails does not stop the probing of the others.
        ASSERT_EQ(rq.size(), 3u);
        Strings probed;
        for (const TalosRequest& r : rq) {
            EXPECT_EQ(r.method, "Version");
            expectDeadline(r, 8s);
            probed.push_back(r.node.value_or(""));
        }
        // The probes must arrive in the order of the talosconfig. A request without a node would
        // show up as an empty entry.
        EXPECT_EQ(probed, (Strings{CP, W1, W2}));
    }
}

TEST_F(ClientServiceTest, HealthWithoutNodesIsUnknown) {
    profiles = {ClusterProfile{
        "e", "e",
        dir.write("empty.talosconfig",
                  TalosTestServer::talosconfig({}, {}, server.credentials(), "test")),
        "", ""}};
    // Where ListNodes reports missing nodes as an error, health turns the same situation into a
    // successful answer.
    EXPECT_EQ(svc.GetHealth(bg, "e").value(), "unknown");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientServiceTest, HealthProbeLimitMakesSlowNodesUnreachable) {
    ClientTimeouts timeouts;
    // The fast node must still answer within the limit on a loaded machine.
    timeouts.healthProbe = 1000ms;
    ClientService fast(resolver(), timeouts);
    TalosFault slow;
    slow.method = "Version";
    // Only CP is slowed, so W1 answers in time and the count is one of two.
    slow.node = CP;
    slow.delay = 5s;
    server.inject(slow);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(fast.GetHealth(bg, "c1").value(), "degraded (1/2 reachable)");
    // The bound lies below the 5 s delay: the call may not wait for the slow node's answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4000ms);
}

TEST_F(ClientServiceTest, ConfigDiffOfTwoNodes) {
    server.setNode(CP,
                   withConfig("persistent", "version: v1alpha1\nmachine:\n  type: controlplane\n"));
    // This node has its config under the other id, so the diff must go through the same fallback
    // as a plain read.
    server.setNode(W1, withConfig("v1alpha1", "version: v1alpha1\nmachine:\n  type: worker\n"));
    auto diff = svc.ConfigDiff(bg, "c1", CP, W1);
    ASSERT_TRUE(diff.ok()) << diff.error().text();
    // Just the differing lines are printed after the two headers; the version and machine lines,
    // equal on both sides, are left out.
    EXPECT_EQ(*diff, "--- " + CP + "\n+++ " + W1 + "\n-  type: controlplane\n+  type: worker\n");

    server.removeNode(W1);
    auto failed = svc.ConfigDiff(bg, "c1", CP, W1);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(
        failed.error().text().rfind("read config for " + W1 + ": rpc error: code = Unavailable", 0),
        0u);
    // The prefix changes the text but must keep the kind, so callers can still tell that the node
    // was unreachable.
    EXPECT_TRUE(failed.error().is(base::ErrorKind::Unavailable));
}

TEST_F(ClientServiceTest, BatchesStopAtTheFirstFailure) {
    server.setNode(W2);
    // With no method named, this fault stops both the reboots and the upgrades further down.
    server.inject(fault("", W1, grpc::StatusCode::UNAVAILABLE, "node is rebooting"));
    auto st = svc.BatchReboot(bg, "c1", {CP, W1, W2});
    EXPECT_EQ(text(st),
              "reboot " + W1 + ": rpc error: code = Unavailable desc = node is rebooting");
    EXPECT_TRUE(st.error().is(base::ErrorKind::Unavailable));
    Strings touched;
    for (const TalosRequest& r : requests("Reboot")) touched.push_back(r.node.value_or(""));
    // CP was rebooted, W1 was tried and failed, and W2 was never contacted.
    EXPECT_EQ(touched, (Strings{CP, W1}));

    server.clearRequests();
    st = svc.BatchUpgrade(bg, "c1", {CP, W1, W2}, "installer:v1.10.0");
    EXPECT_EQ(text(st),
              "upgrade " + W1 + ": rpc error: code = Unavailable desc = node is rebooting");
    auto upgrades = requests("Upgrade");
    ASSERT_EQ(upgrades.size(), 2u);
    EXPECT_EQ(upgrades[0].node, CP);  // no control-plane check in batches
    EXPECT_EQ(upgrades[0].image, "installer:v1.10.0");
    EXPECT_TRUE(requests("Get").empty());

    server.clearRequests();
    // An empty list is a success that sends nothing.
    EXPECT_EQ(text(svc.BatchReboot(bg, "c1", {})), "ok");
    EXPECT_EQ(text(svc.BatchUpgrade(bg, "c1", {}, "img")), "ok");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientServiceTest, AppGuardRefusesControlPlaneNodes) {
    core::App app(core::Config{dir.path()});
    app.Talos = std::make_shared<ClientService>(resolver());
    // The App's calls take no cluster id, so they work on the cluster made active here.
    app.SetActiveCluster("c1");
    // This node is not in the talosconfig of c1. The guard still finds its role, because it reads
    // the config from the address it is given.
    server.setNode("10.5.0.9", withConfig("persistent", "machine:\n  type: init\n"));
    std::string file = dir.write("cp.yaml", "machine:\n  type: controlplane\n");

    const struct {
        const char* name;
        // Each operation is wrapped in a function so that it runs inside the loop, after the
        // recorded requests are cleared, and not while the table is built.
        std::function<base::Status()> op;
        std::string result;
        const char* sent;  // the request that reached the node, if any
    } cases[] = {
        {"upgrade of a control-plane node", [&] { return app.TalosUpgrade(bg, CP, "img"); },
         "refusing upgrade on controlplane node " + CP + " without explicit controlplane override",
         nullptr},
        {"upgrade of an init node", [&] { return app.TalosUpgrade(bg, "10.5.0.9", "img"); },
         "refusing upgrade on controlplane node 10.5.0.9 without explicit controlplane override",
         nullptr},
        {"config apply on a control-plane node",
         [&] { return app.TalosApplyConfig(bg, CP, file, false); },
         "refusing machine config apply on controlplane node " + CP +
             " without explicit controlplane override",
         nullptr},
        {"upgrade with the override",
         [&] { return app.TalosUpgradeAllowControlPlane(bg, CP, "img"); }, "ok", "Upgrade"},
        {"config apply with the override",
         [&] { return app.TalosApplyConfigAllowControlPlane(bg, CP, file, true); }, "ok",
         "ApplyConfiguration"},
        {"upgrade of a worker", [&] { return app.TalosUpgrade(bg, W1, "img"); }, "ok", "Upgrade"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        EXPECT_EQ(text(c.op()), c.result);
        EXPECT_FALSE(requests("Get").empty());  // the role was read first
        // Both kinds are counted together, so a refused case must have sent neither, and an
        // allowed one exactly one. The check below then pins down which kind it was.
        EXPECT_EQ(requests("Upgrade").size() + requests("ApplyConfiguration").size(),
                  c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(requests(c.sent).size(), 1u);
        }
    }
    server.clearRequests();
    ASSERT_EQ(text(app.TalosApplyConfigAllowControlPlane(bg, CP, file, true)), "ok");
    // The App is given a file path while the node must receive the file's content.
    EXPECT_EQ(requests("ApplyConfiguration").at(0).data, "machine:\n  type: controlplane\n");
}

}  // namespace
}  // namespace talos
