// Exec credential plugins: a fake plugin script gives tokens, expiries and failures.
#include "kubeclient/exec_credential.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kubeclient/exec.h"
#include "kubeclient/rest.h"

namespace kubeclient {
namespace {

// Drives exec credential plugins through real requests to a test API server that accepts only the
// token "s3cret". A test first writes a shell script with plugin, then builds a client whose
// kubeconfig names that script, and sends requests. The script leaves its traces in the temporary
// directory, where runs reads how often it was started and "info" holds what it was told. From
// these the tests judge caching, renewal after a refusal, and error texts. The last test needs no
// server and looks up an executable under a temporary home directory.
class ExecCredentialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fixtures::KubeServerOptions opts;
        opts.auth = fixtures::KubeAuth::Token;
        opts.token = "s3cret";
        server = fixtures::KubeApiServer::start(opts);
        // A fatal failure in SetUp keeps the test body from running, so no test meets a null
        // server.
        ASSERT_NE(server, nullptr);
    }

    // plugin writes an executable script that counts its runs in "runs" and prints body.
    void plugin(const std::string& body) {
        // The run is recorded before body executes, so a body that counts the lines of "runs"
        // already sees its own run: the first start reads 1, the second 2. "runs" is appended to
        // and survives a rewritten script, while "info" is overwritten and describes the latest
        // run.
        auto path = dir.write("plugin.sh", "#!/bin/sh\necho run >> \"" + dir.file("runs") + "\"\n" +
                                               "echo \"$KUBERNETES_EXEC_INFO\" > \"" +
                                               dir.file("info") + "\"\n" + body);
        ::chmod(path.c_str(), 0755);
    }

    // A missing file means that the plugin has not run yet and counts as 0.
    int runs() const {
        auto text = base::readFile(dir.file("runs"));
        if (!text) return 0;
        return static_cast<int>(std::count(text->begin(), text->end(), '\n'));
    }

    // The kubeconfig is written beside plugin.sh because a relative command such as "./plugin.sh"
    // is resolved against the kubeconfig's directory. The extra lines continue the exec section,
    // so they need its six spaces of indent and a final newline.
    base::Result<Client> client(const std::string& command, const std::string& extra = "") {
        std::string text =
            "apiVersion: v1\ncurrent-context: t\ncontexts:\n- name: t\n"
            "  context: {cluster: c, user: u}\nclusters:\n- name: c\n  cluster:\n"
            "    server: " +
            server->url() + "\n    certificate-authority: " + server->caFile() +
            "\nusers:\n- name: u\n  user:\n    exec:\n"
            "      apiVersion: client.authentication.k8s.io/v1\n"
            "      command: " +
            command + "\n" + extra;
        return Client::fromKubeconfig(dir.write("kubeconfig", text));
    }

    // Returns a shell command, not the JSON itself. The quotes are escaped twice, once for C++ and
    // once for the shell's double quotes, so that credential("stale") makes the script print a
    // status of {"token":"stale"}. An empty expiry leaves the timestamp out.
    static std::string credential(const std::string& token, const std::string& expiry = "") {
        std::string status = "\\\"token\\\":\\\"" + token + "\\\"";
        if (!expiry.empty()) status += ",\\\"expirationTimestamp\\\":\\\"" + expiry + "\\\"";
        return "echo \"{\\\"apiVersion\\\":\\\"client.authentication.k8s.io/v1\\\","
               "\\\"kind\\\":\\\"ExecCredential\\\",\\\"status\\\":{" +
               status + "}}\"\n";
    }

    fixtures::TempDir dir;
    std::unique_ptr<fixtures::KubeApiServer> server;
    base::Context ctx = base::Context::background();
};

TEST_F(ExecCredentialTest, TokenIsCachedUntilItExpires) {
    // The expiry is far in the future, so the second request must reuse the first token: two
    // requests, one run.
    plugin(credential("s3cret", "2999-01-01T00:00:00Z"));
    // provideClusterInfo is what puts the cluster's server address into KUBERNETES_EXEC_INFO,
    // checked at the end.
    auto c = client("./plugin.sh", "      provideClusterInfo: true\n");
    ASSERT_TRUE(c.ok()) << c.error().text();
    ASSERT_TRUE(c->get(ctx, "/api").ok());
    ASSERT_TRUE(c->get(ctx, "/api").ok());
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(server->requests().back().headers["authorization"], "Bearer s3cret");
    auto info = base::readFile(dir.file("info"));
    ASSERT_TRUE(info.ok());
    EXPECT_NE(info->find("\"kind\":\"ExecCredential\""), std::string::npos) << *info;
    EXPECT_NE(info->find("\"interactive\":false"), std::string::npos) << *info;
    EXPECT_NE(info->find("\"server\":\"" + server->url() + "\""), std::string::npos) << *info;
}

TEST_F(ExecCredentialTest, ExpiredCredentialRunsThePluginAgain) {
    plugin(credential("s3cret", "2000-01-01T00:00:00Z"));
    auto c = client(dir.file("plugin.sh"));
    ASSERT_TRUE(c.ok()) << c.error().text();
    ASSERT_TRUE(c->get(ctx, "/api").ok());
    // The count is compared and not fixed: the test requires only that the second request starts
    // the plugin again, however many runs the first one took.
    int first = runs();
    ASSERT_TRUE(c->get(ctx, "/api").ok());
    EXPECT_GT(runs(), first);
}

TEST_F(ExecCredentialTest, RefusedCredentialRunsThePluginOnceMore) {
    // The first run answers a stale token; after the 401 the second run answers the right one.
    plugin("if [ \"$(wc -l < \"" + dir.file("runs") + "\")\" -le 1 ]; then\n" +
           credential("stale") + "else\n" + credential("s3cret") + "fi\n");
    auto c = client("./plugin.sh");
    ASSERT_TRUE(c.ok()) << c.error().text();
    auto r = c->get(ctx, "/api");
    ASSERT_TRUE(r.ok()) << r.error().text();
    // One run gave the stale token and one its replacement. Neither credential has an expiry, so
    // it is the 401 that causes the second run.
    EXPECT_EQ(runs(), 2);
}

// A refused credential inside a pipelined batch must be renewed once, not fail the batch.
TEST_F(ExecCredentialTest, RefusedCredentialInAPipelineRunsThePluginOnceMore) {
    plugin("if [ \"$(wc -l < \"" + dir.file("runs") + "\")\" -le 1 ]; then\n" +
           credential("stale") + "else\n" + credential("s3cret") + "fi\n");
    auto c = client("./plugin.sh");
    ASSERT_TRUE(c.ok()) << c.error().text();
    const std::vector<std::string> paths = {"/api", "/apis", "/api/v1"};
    std::vector<std::string> failures;
    // The callback gets the index of the path along with its document, which lets a failure name
    // the path it belongs to.
    c->getJsonEach(ctx, paths, [&](size_t i, base::Result<base::json::value> doc) {
        if (!doc) failures.push_back(paths[i] + ": " + doc.error().text());
    });
    // front() is evaluated only when the check fails, and then the vector has at least one entry.
    EXPECT_TRUE(failures.empty()) << failures.front();
    // All three paths were requested with the same stale token, yet one renewal must serve them
    // all; a renewal per path would show as more runs.
    EXPECT_EQ(runs(), 2);
}

// Exec did not rerun the plugin after a 401 as the REST calls do.
TEST_F(ExecCredentialTest, RefusedCredentialOnExecRunsThePluginOnceMore) {
    plugin("if [ \"$(wc -l < \"" + dir.file("runs") + "\")\" -le 1 ]; then\n" +
           credential("stale") + "else\n" + credential("s3cret") + "fi\n");
    // The handler ignores the command and always succeeds, so a failure of exec here comes from
    // the credential or the connection.
    server->setExecHandler([](const std::vector<std::string>&, const std::string&) {
        return fixtures::ExecResult{"ok\n", "", 0};
    });
    auto c = client("./plugin.sh");
    ASSERT_TRUE(c.ok()) << c.error().text();
    auto r = exec(*c, ctx, "default", "web-1", "", {"true"});
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->stdoutText, "ok\n");
    EXPECT_EQ(runs(), 2);
}

TEST_F(ExecCredentialTest, FailuresNameThePluginAndItsHint) {
    // Each row has the script body, the command, extra exec settings and a part of the expected
    // error. In the last row the plugin does return a token, but it must be refused because its
    // API version differs from the configured v1.
    const struct {
        const char* name;
        std::string script, command, extra, want;
    } cases[] = {
        {"not found with install hint", "", "no-such-plugin-xyz",
         "      installHint: brew install xyz\n",
         "exec: executable no-such-plugin-xyz not found\n\nbrew install xyz"},
        {"non-zero exit keeps stderr", "echo boom >&2\nexit 3\n", "./plugin.sh", "",
         "exec: executable ./plugin.sh failed with exit code 3: boom"},
        {"no token",
         "echo "
         "'{\"apiVersion\":\"client.authentication.k8s.io/"
         "v1\",\"kind\":\"ExecCredential\",\"status\":{}}'\n",
         "./plugin.sh", "", "exec plugin didn't return a token or cert/key pair"},
        {"wrong api version",
         "echo "
         "'{\"apiVersion\":\"client.authentication.k8s.io/"
         "v1beta1\",\"kind\":\"ExecCredential\",\"status\":{\"token\":\"x\"}}'\n",
         "./plugin.sh", "",
         "exec plugin is configured to use API version client.authentication.k8s.io/v1, plugin "
         "returned version client.authentication.k8s.io/v1beta1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin(c.script);
        auto cl = client(c.command, c.extra);
        // Creating the client succeeds even when the plugin does not exist; the plugin is first
        // needed, and its error first seen, at the request.
        ASSERT_TRUE(cl.ok()) << cl.error().text();
        auto r = cl->get(ctx, "/api");
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().text().find(c.want), std::string::npos) << r.error().text();
    }
}

// A plugin waiting for a login that never comes held the window for good.
TEST_F(ExecCredentialTest, APluginThatNeverFinishesEndsAtItsLimit) {
    // The shell's exec replaces the script with sleep, so the process started as the plugin is
    // itself the one that has to be ended.
    plugin("exec sleep 600\n");
    const TimeLimits saved = timeLimits();
    TimeLimits lowered = saved;
    // Far below the 600 seconds of the sleep, so it is the limit that ends the wait. The error
    // text names it, so this value and the expected "300ms" change together.
    lowered.credentialPlugin = std::chrono::milliseconds(300);
    setTimeLimits(lowered);
    auto cl = client("./plugin.sh");
    ASSERT_TRUE(cl.ok()) << cl.error().text();
    auto r = cl->get(ctx, "/api");
    setTimeLimits(saved);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text().find("exec: executable ./plugin.sh did not finish within 300ms"),
              std::string::npos)
        << r.error().text();
}

// HOME points to a temporary directory during the first lookup, and the program lies in its
// .local/bin, so the lookup has to consult HOME at the time of the call. It must return the full
// path. A name that exists nowhere gives no value.
TEST(ExecCredentialLookupTest, FallsBackToUserBinDirectories) {
    fixtures::TempDir home;
    ::mkdir(home.file(".local").c_str(), 0755);
    ::mkdir(home.file(".local/bin").c_str(), 0755);
    auto path = home.write(".local/bin/kube-login-test", "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    auto found = findExecutable("kube-login-test", "/");
    ::setenv("HOME", oldHome.c_str(), 1);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, path);
    EXPECT_FALSE(findExecutable("kube-login-test-missing", "/").has_value());
}

}  // namespace
}  // namespace kubeclient
