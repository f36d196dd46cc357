// Loading kubeconfig files: each kind of credential, data against files, relative paths, errors.
#include "kubeclient/kubeconfig.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "fixtures/tempdir.h"

namespace kubeclient {
namespace {

// Writes kubeconfig texts into a temporary directory, loads them through loadKubeconfig and checks
// either the resulting RestConfig or the error text. Two table-driven tests share the helper
// below, which wraps a cluster fragment and a user fragment in a fixed skeleton, so most rows
// state only the setting under test. Rows that need a broken list or a missing entry spell out the
// whole file instead. Files that a fragment names must be in the directory before the load, and
// relative names count from the kubeconfig's own directory. A last test covers the base64 codec
// that the inline credential rows use for their data.
std::string config(const std::string& cluster, const std::string& user,
                   const std::string& current = "test") {
    // The fragments are pasted in as they are, so each line in them needs four leading spaces and
    // a final newline; otherwise the next key would join the wrong mapping or the same line. The
    // current context is pasted raw too: passing two quote characters yields an empty YAML string,
    // which is how the "no current context" row is made.
    return "apiVersion: v1\nkind: Config\ncurrent-context: " + current +
           "\ncontexts:\n- name: test\n  context:\n    cluster: c1\n    user: u1\n"
           "    namespace: team\nclusters:\n- name: c1\n  cluster:\n" +
           cluster + "users:\n- name: u1\n  user:\n" + user;
}

// The rows share one directory, and its credential files are written before the first load. Two of
// the checks capture the directory by reference to compare absolute paths, so it has to outlive
// the table.
TEST(KubeconfigTest, LoadsEachKindOfSetting) {
    fixtures::TempDir dir;
    dir.write("ca.crt", "CA-PEM");
    dir.write("client.crt", "CERT-PEM");
    dir.write("client.key", "KEY-PEM");
    const std::string server = "    server: https://10.0.0.1:6443\n";
    const struct {
        const char* name;
        std::string cluster, user;
        // Runs on the loaded config once the load has succeeded. A failed ASSERT inside it leaves
        // only this function, not the test, so the later rows still run.
        std::function<void(const RestConfig&)> check;
    } cases[] = {
        {"CA and client certificate from relative files",
         server + "    certificate-authority: ca.crt\n",
         "    client-certificate: client.crt\n    client-key: ./client.key\n",
         [](const RestConfig& c) {
             // The fields hold the files' contents, not their names: loading reads the files. Both
             // "ca.crt" and "./client.key" are found because they resolve against the kubeconfig's
             // directory, not the working directory of the test.
             EXPECT_EQ(c.caData, "CA-PEM");
             EXPECT_EQ(c.certData, "CERT-PEM");
             EXPECT_EQ(c.keyData, "KEY-PEM");
         }},
        {"data wins over file",
         server + "    certificate-authority: missing.crt\n    certificate-authority-data: " +
             base::base64Encode("DATA-CA") + "\n",
         "    client-certificate-data: " + base::base64Encode("DATA-CERT") +
             "\n    client-key-data: " + base::base64Encode("DATA-KEY") + "\n",
         [](const RestConfig& c) {
             // missing.crt does not exist, and a missing CA file is otherwise a load error, so
             // this row passes only if the inline data keeps the file from being needed.
             EXPECT_EQ(c.caData, "DATA-CA");
             EXPECT_EQ(c.certData, "DATA-CERT");
             EXPECT_EQ(c.keyData, "DATA-KEY");
         }},
        {"token", server, "    token: abc\n",
         [](const RestConfig& c) { EXPECT_EQ(c.bearerToken, "abc"); }},
        {"token file resolves against the kubeconfig directory", server,
         "    tokenFile: secrets/token\n",
         [&](const RestConfig& c) { EXPECT_EQ(c.bearerTokenFile, dir.file("secrets/token")); }},
        {"basic auth", server, "    username: admin\n    password: \"0755\"\n",
         [](const RestConfig& c) {
             EXPECT_EQ(c.username, "admin");
             // Quoted in YAML, the value must stay text: read as a number it would lose its
             // leading zero, or as octal become 493.
             EXPECT_EQ(c.password, "0755");
         }},
        {"exec plugin", server,
         "    exec:\n      apiVersion: client.authentication.k8s.io/v1\n      command: ./plug\n"
         "      args: [get, token]\n      env:\n      - name: A\n        value: b\n"
         "      installHint: install plug\n      provideClusterInfo: true\n",
         [&](const RestConfig& c) {
             // Dereferencing an empty optional is undefined, so the check stops here when no
             // plugin was parsed.
             ASSERT_TRUE(c.exec.has_value());
             // Unlike the certificate and token paths, the command is kept as written; the
             // directory it belongs to is carried separately in baseDir.
             EXPECT_EQ(c.exec->command, "./plug");
             EXPECT_EQ(c.exec->args, (std::vector<std::string>{"get", "token"}));
             // The size is asserted before element 0 is read, since indexing an empty vector is
             // undefined.
             ASSERT_EQ(c.exec->env.size(), 1u);
             EXPECT_EQ(c.exec->env[0].first, "A");
             EXPECT_EQ(c.exec->installHint, "install plug");
             EXPECT_TRUE(c.exec->provideClusterInfo);
             EXPECT_EQ(c.exec->baseDir, dir.path());
         }},
        {"insecure, server name and proxy",
         server + "    insecure-skip-tls-verify: true\n    tls-server-name: api.internal\n"
                  "    proxy-url: http://proxy:3128\n",
         "    token: t\n",
         [](const RestConfig& c) {
             EXPECT_TRUE(c.insecure);
             EXPECT_EQ(c.tlsServerName, "api.internal");
             EXPECT_EQ(c.proxyURL, "http://proxy:3128");
             // Host and namespace are checked here as well: the host comes from the shared server
             // line, and "team" from the context in the skeleton, not from this row's fragments.
             EXPECT_EQ(c.host, "https://10.0.0.1:6443");
             EXPECT_EQ(c.nameSpace, "team");
         }},
        // kubectl uses a static credential and never asks a provider beside it.
        {"token beside an auth provider", server,
         "    token: abc\n    auth-provider: {name: oidc, config: {idp-issuer-url: x}}\n",
         [](const RestConfig& c) { EXPECT_EQ(c.bearerToken, "abc"); }},
        {"basic auth beside an auth provider", server,
         "    username: u\n    password: p\n    auth-provider: {name: gcp}\n",
         [](const RestConfig& c) { EXPECT_EQ(c.username, "u"); }},
        {"client certificate beside an auth provider", server,
         "    client-certificate-data: " + base::base64Encode("C") + "\n    client-key-data: " +
             base::base64Encode("K") + "\n    auth-provider: {name: azure}\n",
         [](const RestConfig& c) { EXPECT_EQ(c.certData, "C"); }},
        {"a tab in a header value is a blank", server, "    token: t\n    as: \"bob\\tsmith\"\n",
         [](const RestConfig& c) { EXPECT_EQ(c.impersonateUser, "bob\tsmith"); }},
    };
    // Each pass overwrites the same kubeconfig file, while the certificate files beside it stay in
    // place. The trace adds the row's name to a failure, including one raised inside check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir.write("kubeconfig", config(c.cluster, c.user));
        auto cfg = loadKubeconfig(path);
        ASSERT_TRUE(cfg.ok()) << cfg.error().text();
        c.check(*cfg);
    }
}

// Each text has one defect, and the load must fail with a message that identifies it. Rows built
// with the helper change a single fragment, so the rest of the file is valid and cannot be the
// cause of the failure.
TEST(KubeconfigTest, LoadErrorsSayWhatIsWrong) {
    fixtures::TempDir dir;
    const std::string server = "    server: https://10.0.0.1:6443\n";
    const struct {
        const char* name;
        std::string text;
        // Only a part of the message, because the full text also carries the file's path, which
        // differs from run to run.
        std::string wantPart;
    } cases[] = {
        {"missing context", config(server, "    token: t\n", "other"),
         "context \"other\" not found"},
        {"no current context", config(server, "    token: t\n", "\"\""),
         "no current context is set"},
        {"no server", config("    insecure-skip-tls-verify: true\n", "    token: t\n"),
         "cluster \"c1\" has no server defined"},
        {"missing CA file",
         config(server + "    certificate-authority: nope.crt\n", "    token: t\n"),
         "no such file or directory"},
        {"bad base64", config(server + "    certificate-authority-data: '***'\n", "    token: t\n"),
         "certificate-authority-data is not valid base64"},
        {"broken YAML", "clusters: [\n  - {name: x\n", "yaml: line"},
        {"user without a matching entry",
         "current-context: a\ncontexts:\n- name: a\n  context: {cluster: c, user: ghost}\n"
         "clusters:\n- name: c\n  cluster: {server: 'https://x'}\n",
         "user \"ghost\" not found"},
        // kubectl refuses a file that names an entry twice; the later one used to win.
        {"duplicate cluster",
         "current-context: a\ncontexts:\n- name: a\n  context: {cluster: c, user: u}\n"
         "clusters:\n- name: c\n  cluster: {server: 'https://x'}\n- name: c\n"
         "  cluster: {server: 'https://y'}\nusers:\n- name: u\n  user: {token: t}\n",
         "clusters: duplicate name \"c\" in list"},
        {"duplicate context",
         "current-context: a\ncontexts:\n- name: a\n  context: {cluster: c, user: u}\n"
         "- name: a\n  context: {cluster: c, user: u}\n"
         "clusters:\n- name: c\n  cluster: {server: 'https://x'}\nusers:\n- name: u\n"
         "  user: {token: t}\n",
         "contexts: duplicate name \"a\" in list"},
        {"groups that are not texts", config(server, "    as: bob\n    as-groups: [[a]]\n"),
         "user \"u1\": as-groups must be a list of strings"},
        {"extra that is not a map", config(server, "    as: bob\n    as-user-extra: [a]\n"),
         "user \"u1\": as-user-extra must be a map"},
        {"uid without a user", config(server, "    as-uid: \"1\"\n"),
         "requesting uid, groups or user-extra for u1 without impersonating a user"},
        {"an auth provider alone", config(server, "    auth-provider: {name: oidc}\n"),
         "auth provider \"oidc\" is not supported; use an exec credential plugin"},
        // A value from the file must not end its header and start another.
        {"CRLF in as", config(server, "    as: \"bob\\r\\nImpersonate-Group: system:masters\"\n"),
         "user \"u1\": as holds a control character"},
        {"LF in as-uid", config(server, "    as: bob\n    as-uid: \"1\\n2\"\n"),
         "user \"u1\": as-uid holds a control character"},
        {"NUL in as-groups", config(server, "    as: bob\n    as-groups: [\"a\\0b\"]\n"),
         "user \"u1\": as-groups holds a control character"},
        {"escape in as-user-extra",
         config(server, "    as: bob\n    as-user-extra: {scopes: [\"a\\eb\"]}\n"),
         "user \"u1\": as-user-extra \"scopes\" holds a control character"},
        {"CR in the token", config(server, "    token: \"abc\\rdef\"\n"),
         "user \"u1\": token holds a control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir.write("kubeconfig", c.text);
        auto cfg = loadKubeconfig(path);
        // The error may be read only after a failed load, so this has to be an ASSERT: going on
        // with a loaded config would ask for an error that is not there.
        ASSERT_FALSE(cfg.ok());
        EXPECT_NE(cfg.error().text().find(c.wantPart), std::string::npos) << cfg.error().text();
        // Whatever the defect, the message must also name the file, so that a user with several
        // kubeconfigs knows which one to open.
        EXPECT_NE(cfg.error().text().find(path), std::string::npos) << cfg.error().text();
    }
    // Nothing was written under this name. The whole message is compared here, since the path is
    // known and no parsing is involved.
    auto missing = loadKubeconfig(dir.file("absent"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "open " + dir.file("absent") + ": no such file or directory");
    // A directory exists, so a mere existence check would let it through; it must still end in an
    // error. The wording is left open.
    auto directory = loadKubeconfig(dir.path());
    ASSERT_FALSE(directory.ok());
}

TEST(KubeconfigTest, Base64AcceptsWrappedTextAndRejectsJunk) {
    // The line break falls between two groups of four: "aGVs" gives "hel" and "bG8=" gives "lo".
    // Wrapped text like this is common in hand-made kubeconfigs.
    EXPECT_EQ(base::base64Decode("aGVs\nbG8="), "hello");
    EXPECT_EQ(base::base64Encode("hello"), "aGVsbG8=");
    // The length 3 is passed because the data starts with a NUL; built from the bare literal, the
    // string would be empty and the round trip would prove nothing.
    EXPECT_EQ(base::base64Decode(base::base64Encode(std::string("\0\xff\x10", 3))),
              std::string("\0\xff\x10", 3));
    // Padding may stand only at the end; here a "=" is followed by more data.
    EXPECT_FALSE(base::base64Decode("a=b=").has_value());
    // Five characters are one full group and one left over. That one carries 6 bits, too few for a
    // byte.
    EXPECT_FALSE(base::base64Decode("abcde").has_value());
}

}  // namespace
}  // namespace kubeclient
