// Argo CD applications and Longhorn volumes from the test server; Hubble flows from a fake
// `hubble` first on PATH.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cluster_reads_fixture.h"

namespace {

using kubetest::kCluster;

// Checks reads that go past the built-in kinds: applications and volumes are custom resources on
// the test server, while flows come from running an external command. The custom resource tests
// register a definition, add objects and compare the typed rows the service returns; without the
// definition the same calls must fail. The Hubble tests put a script first on PATH, call the
// service, then compare the parsed flows and the arguments the script recorded. PATH belongs to
// the whole process, so a change to it has to be undone before the next test runs.
class Ecosystem : public kubetest::ClusterReads {};

TEST_F(Ecosystem, ArgoApplicationsInTheDefaultNamespace) {
    // The definition has to be registered before the list: ListErrorsNameTheNamespace makes the
    // same call without it and gets NotFound.
    addCRD("applications", "argoproj.io", "Application", {"v1alpha1"});
    add(R"({"apiVersion":"argoproj.io/v1alpha1","kind":"Application",
        "metadata":{"name":"shop","namespace":"argocd"},
        "spec":{"source":{"repoURL":"https://git.example/shop","path":"deploy","targetRevision":"main"}},
        "status":{"sync":{"status":"OutOfSync"},"health":{"status":"Degraded"},"resources":[{},{}]}})");
    // A path of the wrong type and a missing status must not fail the list. The row stays, with an
    // empty Path and a Resources count of 0.
    add(R"({"apiVersion":"argoproj.io/v1alpha1","kind":"Application",
        "metadata":{"name":"bare","namespace":"argocd"},"spec":{"source":{"path":7}}})");
    // Sits outside argocd, the namespace an empty argument stands for, so it must be missing from
    // the first list and be the single row of the second.
    add(R"({"apiVersion":"argoproj.io/v1alpha1","kind":"Application",
        "metadata":{"name":"elsewhere","namespace":"gitops"}})");
    auto apps = svc->ListArgoCDApplications(ctx, kCluster, "");
    ASSERT_TRUE(apps.ok()) << apps.error().text();
    ASSERT_EQ(apps->size(), 2u);
    // shop was added first, yet bare is expected at index 0, so the rows do not follow the order
    // of adding.
    EXPECT_EQ((*apps)[0].Name, "bare");
    EXPECT_EQ((*apps)[0].Path, "");
    EXPECT_EQ((*apps)[0].Resources, 0);
    // Resources is the length of status.resources. Its two entries are empty objects, so an entry
    // counts whatever it holds.
    EXPECT_EQ((*apps)[1], (kube::ArgoApp{"shop", "argocd", "https://git.example/shop", "deploy",
                                         "main", "OutOfSync", "Degraded", 2}));
    auto other = svc->ListArgoCDApplications(ctx, kCluster, "gitops");
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(other->size(), 1u);
}

TEST_F(Ecosystem, ListErrorsNameTheNamespace) {
    auto apps = svc->ListArgoCDApplications(ctx, kCluster, "");
    ASSERT_FALSE(apps.ok());
    // rfind with position 0 tests for a prefix and leaves the server's own wording open. The empty
    // namespace shows up as argocd, so the default is already filled in when the error is built.
    EXPECT_EQ(apps.error().text().rfind("list argocd applications in argocd: ", 0), 0u)
        << apps.error().text();
    EXPECT_TRUE(apps.error().is(base::ErrorKind::NotFound));
    auto vols = svc->ListLonghornVolumes(ctx, kCluster, "storage");
    ASSERT_FALSE(vols.ok());
    EXPECT_EQ(vols.error().text().rfind("list longhorn volumes in storage: ", 0), 0u)
        << vols.error().text();
}

TEST_F(Ecosystem, LonghornVolumes) {
    addCRD("volumes", "longhorn.io", "Volume", {"v1beta2"});
    add(R"({"apiVersion":"longhorn.io/v1beta2","kind":"Volume",
        "metadata":{"name":"pvc-1","namespace":"longhorn-system"},
        "spec":{"size":"10737418240","frontend":"blockdev"},
        "status":{"state":"attached","robustness":"healthy","currentNodeID":"node-2","ownerID":"node-1",
                  "kubernetesStatus":{"lastPVCRefAt":"","lastPodRefAt":"2024-05-01T10:00:00Z"}}})");
    // A size given as a number reads as empty text, not as "5". With no currentNodeID the node
    // falls back to ownerID, node-3; pvc-1 has both, and there currentNodeID (node-2) wins over
    // ownerID (node-1).
    add(R"({"apiVersion":"longhorn.io/v1beta2","kind":"Volume",
        "metadata":{"name":"pvc-2","namespace":"longhorn-system"},
        "spec":{"size":5},"status":{"state":"detached","kubernetesStatus":{},"ownerID":"node-3"}})");
    auto vols = svc->ListLonghornVolumes(ctx, kCluster, "");
    ASSERT_TRUE(vols.ok()) << vols.error().text();
    ASSERT_EQ(vols->size(), 2u);
    EXPECT_EQ((*vols)[0], (kube::LonghornVolume{"pvc-1", "longhorn-system", "10737418240",
                                                "attached", "healthy", "node-2", "blockdev"}));
    EXPECT_EQ((*vols)[1],
              (kube::LonghornVolume{"pvc-2", "longhorn-system", "", "detached", "", "node-3", ""}));
}

// FakeHubble puts a `hubble` script first on PATH that records its arguments and prints what
// the test gives it.
class FakeHubble {
  public:
    // The body is pasted in as shell source after the loop that appends each argument on its own
    // line. The argument file is not emptied between runs, so a second call on the same directory
    // would add to it.
    FakeHubble(const fixtures::TempDir& dir, const std::string& body) : m_args(dir.file("args")) {
        std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + m_args +
                             "'; done\n" + body;
        std::string bin = dir.file("bin");
        ::mkdir(bin.c_str(), 0755);
        std::string path = bin + "/hubble";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is made executable and run.
        std::ofstream(path) << script;
        ::chmod(path.c_str(), 0755);
        // Copied into a string because setenv may invalidate the pointer. The old value stays
        // behind the new directory, since a script body still needs tools such as cat.
        if (const char* old = std::getenv("PATH")) m_oldPath = old;
        ::setenv("PATH", (bin + ":" + m_oldPath).c_str(), 1);
    }
    // Runs on an early return from a failed ASSERT as well, so the fake command does not leak into
    // later tests.
    ~FakeHubble() { ::setenv("PATH", m_oldPath.c_str(), 1); }
    // If the script never ran there is no file, and the result is an empty string.
    std::string args() const {
        std::ifstream in(m_args);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

  private:
    std::string m_args, m_oldPath;
};

TEST_F(Ecosystem, HubbleFlowsFromBothLineShapes) {
    // The quoted 'OUT' keeps the shell from expanding anything in the JSON. The first line wraps
    // its data in "flow", the second has it at the top level, and the third, with port 99999 and
    // no endpoints, must give no row. The warning on stderr must not disturb the parsing.
    FakeHubble hubble(dir, R"(cat <<'OUT'
{"flow":{"time":"2024-05-01T10:00:00Z","verdict":"FORWARDED","IP":{"source":"10.0.1.5","destination":"10.0.2.7"},"l4":{"TCP":{"source_port":51234,"destination_port":8080}},"source":{"identity":4711,"namespace":"shop","pod_name":"web-1"},"destination":{"identity":2}},"node_name":"node-1","time":"2024-05-01T10:00:00Z"}
{"time":"t2","verdict":"DROPPED","source":{"Identity":{"namespace":"shop","pod_name":"db-0"},"IP":"10.0.3.3"},"destination":{"IP":"8.8.8.8"},"l4":{"UDP":{"destination_port":53}},"l7":{"type":"REQUEST","dns":{"query":"example.org."}}}
{"time":"t3","l4":{"TCP":{"destination_port":99999}}}
OUT
echo 'level=warning msg="relay is slow"' >&2
)");
    auto flows = svc->HubbleFlows(ctx, kCluster, "shop", 25);
    ASSERT_TRUE(flows.ok()) << flows.error().text();
    ASSERT_EQ(flows->size(), 2u);
    // The source has a namespace and a pod name, joined as shop/web-1. The destination has only an
    // identity number, so its IP is shown instead.
    EXPECT_EQ((*flows)[0], (kube::HubbleFlow{"2024-05-01T10:00:00Z", "shop/web-1", "10.0.2.7",
                                             "FORWARDED", "tcp:8080", ""}));
    EXPECT_EQ((*flows)[1], (kube::HubbleFlow{"t2", "shop/db-0", "8.8.8.8", "DROPPED", "udp:53",
                                             "DNS: example.org."}));
    EXPECT_EQ(hubble.args(), "observe\n-o\njsonpb\n--namespace\nshop\n--last\n25\n");
}

TEST_F(Ecosystem, HubbleArgumentDefaultsAndNoise) {
    FakeHubble hubble(dir, "echo 'not json'; echo 'warning: x' >&2\n");
    auto flows = svc->HubbleFlows(ctx, kCluster, "", 0);
    ASSERT_TRUE(flows.ok()) << flows.error().text();
    EXPECT_TRUE(flows->empty());
    // An empty namespace drops the --namespace option altogether, and a count of 0 becomes 100.
    // Output that is not JSON is skipped, not reported as an error.
    EXPECT_EQ(hubble.args(), "observe\n-o\njsonpb\n--last\n100\n");
}

TEST_F(Ecosystem, HubbleFailures) {
    {
        // The inner scope restores PATH before it is saved below. The spaces around the message
        // are trimmed in the error text.
        FakeHubble hubble(dir, "echo '  failed to connect  ' >&2; exit 2\n");
        auto flows = svc->HubbleFlows(ctx, kCluster, "", 5);
        ASSERT_FALSE(flows.ok());
        EXPECT_EQ(flows.error().text(),
                  "hubble observe: exit status 2 (output: failed to connect)");
    }
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", dir.path().c_str(), 1);
    // The script from the first part still exists, but in the bin subdirectory, so a PATH of the
    // directory alone does not find it. PATH is put back before the asserts, because a failed
    // ASSERT would return and leave it changed.
    auto missing = svc->HubbleFlows(ctx, kCluster, "", 5);
    ::setenv("PATH", oldPath.c_str(), 1);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(),
              "hubble observe: exec: \"hubble\": executable file not found in $PATH (output: )");

    // The profile error is expected here, not one about the command, so the outcome does not
    // depend on an installed hubble.
    auto fallback = svc->HubbleFlows(ctx, "broken", "", 5);
    ASSERT_FALSE(fallback.ok());
    EXPECT_EQ(
        fallback.error().text(),
        "unknown cluster: broken: profile \"Broken\": cluster Broken missing kubeconfig path");
}

}  // namespace
