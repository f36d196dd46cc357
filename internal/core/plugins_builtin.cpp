// The four built-in plugins: small plain-text reports over the Kubernetes and Talos services.
#include "core/plugins_builtin.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "base/textfmt.h"
#include "core/app.h"

namespace core {

namespace {

// The common answer of the four Run methods to an action ID they do not know. Each compares the ID
// before it looks at other input or contacts a service, so a wrong ID costs no request.
base::Error unknownAction(const std::string& actionID, const std::string& pluginID) {
    return base::Error(
        fmt::format("unknown action {} for plugin {}", base::quote(actionID), pluginID));
}

// trimmedArg returns the trimmed value of the argument, empty when it is missing.
std::string trimmedArg(const plugins::Args& args, const std::string& name) {
    // Missing and blank arguments look the same to callers, so a namespace of only spaces falls
    // back to "default" just as an absent one does.
    auto it = args.find(name);
    return it == args.end() ? std::string() : std::string(base::trimSpace(it->second));
}

// The namespace inventory's resource types, in report order.
constexpr const char* kInventoryTypes[] = {
    "pods",     "deployments", "statefulsets", "daemonsets",      "replicasets",
    "services", "ingresses",   "configmaps",   "secrets",         "persistentvolumeclaims",
    "jobs",     "cronjobs",    "rolebindings", "networkpolicies",
};

}  // namespace

// ---- cluster summary ----

std::vector<plugins::Action> clusterSummaryPlugin::Actions() const {
    // The first string is the action's ID and must equal the one Run compares with; changing only
    // one of them makes the offered action fail as unknown. The same holds for the other plugins.
    return {{"summary", "Active Cluster Summary",
             "Show profile basics, namespace count preview, and Talos health for active cluster.",
             true}};
}

std::vector<std::string> clusterSummaryPlugin::Capabilities() const {
    return {"cluster.summary", "kube.list", "talos.health"};
}

// Builds one "key=value" line per fact. Only an unknown action, an empty cluster ID, an unreadable
// store or an unknown profile fails the run; trouble with Kubernetes or Talos becomes a line of
// the report.
base::Result<std::string> clusterSummaryPlugin::Run(const base::Context& ctx,
                                                    const std::string& actionID,
                                                    const std::string& clusterID,
                                                    const plugins::Args&) {
    if (actionID != "summary") return unknownAction(actionID, ID());
    if (clusterID.empty()) return base::Error("no active cluster selected");
    auto profiles = m_app->ClusterStore->List(ctx);
    if (!profiles) return profiles.error();
    // The store is asked for its whole list and searched by ID. The iterator and the reference p
    // point into profiles, which must therefore stay alive and unchanged until the report is
    // built.
    auto it = std::find_if(profiles->begin(), profiles->end(),
                           [&](const ClusterProfile& p) { return p.ID == clusterID; });
    if (it == profiles->end())
        return base::Error("active cluster not found in store: " + clusterID);
    const ClusterProfile& p = *it;

    // Both services are asked before either result is looked at, so one that is down does not hide
    // what the other says.
    auto namespaces = m_app->Kube->ListResources(ctx, clusterID, "namespaces");
    auto health = m_app->TalosHealth(ctx);

    std::vector<std::string> lines = {
        "cluster_id=" + p.ID,         "cluster_name=" + p.Name,       "cluster_type=" + p.Type,
        "kubeconfig=" + p.KubeConfig, "talosconfig=" + p.TalosConfig,
    };
    if (!namespaces) {
        lines.push_back("kube_namespaces_error=" + namespaces.error().text());
    } else {
        lines.push_back(fmt::format("kube_namespaces_count={}", namespaces->size()));
        // The count line gives the full number while the preview stops at ten names: 25 namespaces
        // show a count of 25 and the first 10, and 3 show all 3. The minimum also keeps begin() +
        // n inside the vector.
        const size_t n = std::min<size_t>(namespaces->size(), 10);
        lines.push_back("kube_namespaces_preview=" +
                        base::join({namespaces->begin(), namespaces->begin() + n}, ", "));
    }
    if (!health)
        lines.push_back("talos_health_error=" + health.error().text());
    else
        lines.push_back("talos_health=" + *health);
    return base::join(lines, "\n");
}

// ---- namespace inventory ----

std::vector<plugins::Action> namespaceInventoryPlugin::Actions() const {
    return {{"inventory", "Namespace Inventory",
             "List all workload and service resources in a namespace.", true}};
}

std::vector<std::string> namespaceInventoryPlugin::Capabilities() const {
    return {"kube.list", "namespace.inventory"};
}

// Lists the types of kInventoryTypes one after another, one request each, and writes a line for
// each type that has resources or was refused. The cluster ID is passed on unchecked, so a bad one
// surfaces as the error of the first listing.
base::Result<std::string> namespaceInventoryPlugin::Run(const base::Context& ctx,
                                                        const std::string& actionID,
                                                        const std::string& clusterID,
                                                        const plugins::Args& args) {
    if (actionID != "inventory") return unknownAction(actionID, ID());
    std::string ns = trimmedArg(args, "namespace");
    if (ns.empty()) ns = "default";

    std::vector<std::string> lines;
    for (const char* type : kInventoryTypes) {
        // The listing takes type and namespace as one address, for example "pods:default".
        const std::string address = std::string(type) + ":" + ns;
        auto names = m_app->Kube->ListResources(ctx, clusterID, address);
        if (!names) {
            // A refused type is a line of the report; a list that could not be read leaves no
            // inventory to report (it read as one with a line of errors).
            if (!kube::refused(names.error()))
                return base::Error::wrap("list " + address + ": ", names.error());
            lines.push_back(fmt::format("{}: error: {}", type, names.error().text()));
            continue;
        }
        // Types without resources leave no line, which keeps the report short and lets the check
        // after the loop recognise an empty namespace.
        if (names->empty()) continue;
        // Sorting makes the line independent of the order in which the service returned the names;
        // two pods b and a read "pods (2): a, b".
        std::sort(names->begin(), names->end());
        lines.push_back(fmt::format("{} ({}): {}", type, names->size(), base::join(*names, ", ")));
    }
    // Reached with no lines only when every type was listed and came back empty. A refused type
    // has added its error line, so a namespace that may not be read is not reported as having no
    // resources.
    if (lines.empty()) return "No resources found in namespace " + ns;
    return "Namespace: " + ns + "\n" + base::join(lines, "\n");
}

// ---- pod debug ----

std::vector<plugins::Action> podDebugPlugin::Actions() const {
    return {{"debug", "Pod Debug Report", "Gather YAML, events, and recent logs for a pod.", true}};
}

std::vector<std::string> podDebugPlugin::Capabilities() const {
    return {"kube.list", "kube.get", "kube.logs", "kube.events", "pod.debug"};
}

// Collects the pod's YAML, events, logs and containers as titled sections, in that order. Only the
// YAML request can fail the run once the arguments are accepted; it comes first because it proves
// that the pod exists.
base::Result<std::string> podDebugPlugin::Run(const base::Context& ctx, const std::string& actionID,
                                              const std::string& clusterID,
                                              const plugins::Args& args) {
    if (actionID != "debug") return unknownAction(actionID, ID());
    std::string ns = trimmedArg(args, "namespace");
    const std::string pod = trimmedArg(args, "pod");
    // There is no sensible default for the pod, unlike the namespace, so a missing or blank name
    // stops here before any request.
    if (pod.empty()) return base::Error("pod name is required (set 'pod' argument)");
    if (ns.empty()) ns = "default";
    auto& kube = *m_app->Kube;

    // Without the pod there is nothing to report: a report of four errors read as success. The
    // other sections keep their own errors, as a pod whose logs cannot be read is still there.
    auto yaml = kube.GetResourceYAML(ctx, clusterID, "pods:" + ns, pod);
    if (!yaml) return base::Error::wrap("get pod " + ns + "/" + pod + ": ", yaml.error());
    std::vector<std::string> sections{"=== YAML ===\n" + *yaml};

    // Three outcomes are kept apart: an error, no events, and a list. Without the middle case an
    // empty list would leave a bare heading that looks like a failed read.
    if (auto events = kube.PodEvents(ctx, clusterID, ns, pod); !events)
        sections.push_back("=== Events ===\nError: " + events.error().text());
    else if (events->empty())
        sections.push_back("=== Events ===\nNo events found");
    else
        sections.push_back("=== Events ===\n" + base::join(*events, "\n"));

    // The 100 passed here is repeated in the heading of the section below, so the two must be
    // changed together.
    if (auto logs = kube.PodLogsAdvanced(ctx, clusterID, ns, pod, "", 100, 0); !logs)
        sections.push_back("=== Logs ===\nError: " + logs.error().text());
    else
        sections.push_back("=== Logs (last 100 lines) ===\n" + *logs);

    if (auto containers = kube.PodContainers(ctx, clusterID, ns, pod); !containers)
        sections.push_back("=== Containers ===\nError: " + containers.error().text());
    else
        sections.push_back("=== Containers ===\n" + base::join(*containers, "\n"));

    // Sections are separated by one blank line, as each is added without a line break of its own
    // at the end.
    return base::join(sections, "\n\n");
}

// ---- node overview ----

std::vector<plugins::Action> nodeOverviewPlugin::Actions() const {
    return {{"overview", "Cluster Node Overview",
             "List all nodes in the active cluster with basic YAML preview.", true}};
}

std::vector<std::string> nodeOverviewPlugin::Capabilities() const {
    return {"kube.list", "node.overview"};
}

// Lists the nodes once with their status, then fetches each node's YAML for the hostname label, so
// a cluster of 5 nodes takes 6 requests, one after another.
base::Result<std::string> nodeOverviewPlugin::Run(const base::Context& ctx,
                                                  const std::string& actionID,
                                                  const std::string& clusterID,
                                                  const plugins::Args&) {
    if (actionID != "overview") return unknownAction(actionID, ID());
    auto& kube = *m_app->Kube;
    // The status word comes from the listing: the node YAML has its status removed.
    auto listed = kube.ListResourcesWithStatus(ctx, clusterID, "nodes");
    if (!listed) return base::Error::wrap("list nodes: ", listed.error());
    if (listed->names.empty()) return std::string("No nodes found in cluster");

    std::vector<std::pair<std::string, std::string>> nodes;
    for (size_t i = 0; i < listed->names.size(); ++i) {
        // Names and statuses are parallel lists matched by index. A status list that is shorter,
        // or an empty entry, gives "unknown" instead of a read past the end.
        std::string status = i < listed->statuses.size() ? listed->statuses[i] : "";
        nodes.emplace_back(listed->names[i], status.empty() ? "unknown" : status);
    }
    // Sorting comes after the pairing because it moves name and status together; sorting the names
    // alone would break the match by index.
    std::sort(nodes.begin(), nodes.end());

    // The empty third entry becomes the blank line between the heading and the nodes once the
    // lines are joined.
    std::vector<std::string> lines = {"Cluster: " + clusterID,
                                      fmt::format("Nodes: {}", nodes.size()), ""};
    for (const auto& [node, status] : nodes) {
        auto yaml = kube.GetResourceYAML(ctx, clusterID, "nodes", node);
        if (!yaml) {
            // A refused node keeps a line with its error and the others still follow. Any other
            // failure ends the run, and the lines gathered so far are dropped.
            if (!kube::refused(yaml.error()))
                return base::Error::wrap("get node " + node + ": ", yaml.error());
            lines.push_back(fmt::format("Node: {} (YAML error: {})", node, yaml.error().text()));
            continue;
        }
        std::string hostname;
        bool found = false;
        size_t start = 0;
        // Walks the YAML line by line without copying it and stops at the first line with the
        // hostname label. A last line without a line break ends at size(), which sets start to
        // size() + 1 and ends the loop; empty YAML is read as one empty line.
        while (!found && start <= yaml->size()) {
            size_t end = yaml->find('\n', start);
            if (end == std::string::npos) end = yaml->size();
            const std::string_view line(yaml->data() + start, end - start);
            if (line.find("kubernetes.io/hostname:") != std::string_view::npos) {
                // The value is whatever follows the line's first colon, trimmed: "
                // kubernetes.io/hostname: node-1" gives "node-1". Quotes around a value would be
                // kept.
                hostname = std::string(base::trimSpace(line.substr(line.find(':') + 1)));
                found = true;
            }
            start = end + 1;
        }
        // The flag, not the text, decides here: a label with an empty value still prints
        // "hostname=", while a node without the label omits that part.
        if (found)
            lines.push_back(
                fmt::format("Node: {}  hostname={}  status={}", node, hostname, status));
        else
            lines.push_back(fmt::format("Node: {}  status={}", node, status));
    }
    return base::join(lines, "\n");
}

// The order of this list is the order in which NewApp registers the plugins. They work on the
// given app through m_app and look up its services on each run, so app must outlive them.
std::vector<std::shared_ptr<plugins::Plugin>> NewBuiltinPlugins(App& app) {
    return {std::make_shared<clusterSummaryPlugin>(app),
            std::make_shared<namespaceInventoryPlugin>(app), std::make_shared<podDebugPlugin>(app),
            std::make_shared<nodeOverviewPlugin>(app)};
}

}  // namespace core
