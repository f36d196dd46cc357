// ClientGoService: details of resources, pods and nodes; service endpoints and ingress backends.
#include "kube/clientgo_service.h"

#include <algorithm>

#include "kube/action_share.h"
#include "kube/address.h"
#include "kube/clientgo_internal.h"
#include "kube/memory_service.h"
#include "kube/object_details.h"
#include "kube/object_fields.h"
#include "kube/read_fields.h"
#include "kubeclient/dynamic.h"

namespace kube {

namespace json = base::json;

namespace {

// Reads objects from a cluster and turns them into short display texts. Each method first asks
// restConfig for a connection and leaves the query to m_mem when there is none, so the empty name
// check applies only to connected clusters. GetResourceDetails and ListPodDetails look up their
// resource on the server, while the others use the fixed versions declared here.
// GetResourceDetails and GetPodDetails read through getSharedObject, so an object already read in
// the same action is not fetched again; node, service and ingress reads go to the server each
// time.
const kubeclient::GroupVersionResource kPods{"", "v1", "pods"};
const kubeclient::GroupVersionResource kNodes{"", "v1", "nodes"};
const kubeclient::GroupVersionResource kServices{"", "v1", "services"};
const kubeclient::GroupVersionResource kIngresses{"networking.k8s.io", "v1", "ingresses"};

// In the Kubernetes API a path without an object name means the whole collection, so an empty name
// is refused before the object is requested.
base::Error emptyName() {
    return base::Error("resource name may not be empty", base::ErrorKind::Invalid);
}

// An empty namespace in a list request would take in all namespaces; here it means "default", as
// it does for kubectl without a configured namespace.
std::string orDefault(const std::string& ns) {
    return ns.empty() ? "default" : ns;
}

// One ready container is enough for the mark: a running pod with one ready and one unready
// container gives "web-0 (Running, Ready)", while a pending pod without statuses gives "web-0
// (Pending)".
std::string endpointLine(const json::object& pod) {
    std::string phase = nestedString(pod, {"status", "phase"});
    if (const json::array* statuses = nestedArray(pod, {"status", "containerStatuses"})) {
        for (const auto& s : *statuses) {
            if (!s.is_object()) continue;
            const json::value* ready = s.get_object().if_contains("ready");
            if (ready && ready->is_bool() && ready->get_bool()) {
                phase += ", Ready";
                // Stopping at the first ready container keeps the mark from being added twice.
                break;
            }
        }
    }
    return nestedString(pod, {"metadata", "name"}) + " (" + phase + ")";
}

// servicePort reads backend.service as "name:number"; nothing when the backend has no service.
std::optional<std::string> serviceBackend(const json::object& backend) {
    // An ingress backend may point to another resource instead of a service, and callers leave
    // such a backend out. A service "web" on port 80 gives "web:80".
    const json::object* svc = nestedObject(backend, {"service"});
    if (svc == nullptr) return std::nullopt;
    return nestedString(*svc, {"name"}) + ":" + std::to_string(nestedInt(*svc, {"port", "number"}));
}

}  // namespace

base::Result<StringMap> ClientGoService::GetResourceDetails(const base::Context& ctx,
                                                            const std::string& clusterID,
                                                            const std::string& resource,
                                                            const std::string& name) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->GetResourceDetails(ctx, clusterID, resource, name);
    auto [type, ns] = parseKind(resource);
    if (name.empty()) return emptyName();
    // addressResource settles the client, the resource and the namespace together, so the read
    // below uses at->ns and not the ns taken from the address.
    auto at = addressResource(ctx, conn->config, type, ns);
    if (!at) return at.error();
    auto obj = getSharedObject(ctx, at->client, at->resolved.gvr(), at->ns, name);
    if (!obj) return obj.error();
    // The details are chosen by the type as written in the address, trimmed, not by the resolved
    // resource.
    return extractResourceDetails(type, *obj);
}

base::Result<StringMap> ClientGoService::ListPodDetails(const base::Context& ctx,
                                                        const std::string& clusterID,
                                                        const std::string& ns) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ListPodDetails(ctx, clusterID, ns);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    auto resolved = resolveGVR(ctx, *client, "pods");
    if (!resolved) return resolved.error();
    StringMap out;
    // The first callback throws away what was gathered and the second adds one pod. Both hold out
    // by reference, so it has to be declared before them and stay in place while the list is read.
    const base::JsonItems items{
        [&] { out.clear(); },
        [&](json::value item) {
            if (!item.is_object()) return;
            const auto& pod = item.get_object();
            // The pod name alone is a sufficient key because orDefault limits the list to one
            // namespace, where pod names are unique.
            out[nestedString(pod, {"metadata", "name"})] = podDetailLine(pod);
        }};
    // The status is tested before out is returned, so a list that breaks off gives an error and
    // not a partial map.
    if (auto st = kubeclient::listDynamicItems(*client, ctx, resolved->gvr(), orDefault(ns), {},
                                               podRowFields(), items);
        !st)
        return st.error();
    return out;
}

base::Result<std::string> ClientGoService::GetPodDetails(const base::Context& ctx,
                                                         const std::string& clusterID,
                                                         const std::string& ns,
                                                         const std::string& pod) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->GetPodDetails(ctx, clusterID, ns, pod);
    if (pod.empty()) return emptyName();
    auto client = newClient(conn->config);
    if (!client) return client.error();
    // Pods are core v1 on every server: no discovery, so the line costs one request.
    auto obj = getSharedObject(ctx, *client, kPods, orDefault(ns), pod);
    if (!obj) return obj.error();
    return podDetailLine(*obj);
}

base::Result<NodeDetails> ClientGoService::GetNodeDetails(const base::Context& ctx,
                                                          const std::string& clusterID,
                                                          const std::string& nodeName) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->GetNodeDetails(ctx, clusterID, nodeName);
    if (nodeName.empty()) return emptyName();
    auto client = newClient(conn->config);
    if (!client) return client.error();
    // Nodes are cluster-wide, hence the empty namespace, which must not go through orDefault.
    auto node = kubeclient::getDynamic(*client, ctx, kNodes, "", nodeName);
    if (!node) return node.error();
    NodeDetails out;
    if (const json::array* conds = nestedArray(*node, {"status", "conditions"})) {
        for (const auto& c : *conds) {
            if (!c.is_object()) continue;
            std::string status = nestedString(c.get_object(), {"status"});
            // Gives texts such as "Ready: True"; a condition without a status reads "Unknown", the
            // value Kubernetes itself uses for an undetermined condition.
            out.conditions.push_back(nestedString(c.get_object(), {"type"}) + ": " +
                                     (status.empty() ? "Unknown" : status));
        }
    }
    if (const json::array* taints = nestedArray(*node, {"spec", "taints"})) {
        for (const auto& t : *taints) {
            if (!t.is_object()) continue;
            const auto& to = t.get_object();
            std::string value = nestedString(to, {"value"});
            // A taint with a value reads "dedicated=gpu:NoSchedule"; without one the equals sign
            // goes too, as in "dedicated:NoSchedule".
            out.taints.push_back(nestedString(to, {"key"}) + (value.empty() ? "" : "=" + value) +
                                 ":" + nestedString(to, {"effect"}));
        }
    }
    if (const json::object* labels = nestedObject(*node, {"metadata", "labels"})) {
        for (const auto& kv : *labels) {
            // get_string is called only after the type test; a value that is not a string leaves
            // the label as "key=".
            std::string value = kv.value().is_string() ? std::string(kv.value().get_string()) : "";
            out.labels.push_back(std::string(kv.key()) + "=" + value);
        }
        // Labels are sorted as whole "key=value" texts for a steady display, while conditions and
        // taints keep the order of the object.
        std::sort(out.labels.begin(), out.labels.end());
    }
    return out;
}

// The endpoints are worked out from the service's selector and the pods it matches, not read from
// an endpoints object. This takes two requests, and an error in either one is returned.
base::Result<std::vector<std::string>> ClientGoService::ServiceEndpoints(
    const base::Context& ctx, const std::string& clusterID, const std::string& ns,
    const std::string& serviceName) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ServiceEndpoints(ctx, clusterID, ns, serviceName);
    if (serviceName.empty()) return emptyName();
    auto client = newClient(conn->config);
    if (!client) return client.error();
    // A service selects pods only in its own namespace, so the same scope serves both requests.
    std::string scope = orDefault(ns);
    auto svc = kubeclient::getDynamic(*client, ctx, kServices, scope, serviceName);
    if (!svc) return svc.error();
    // Selector entries in key order, as a label set is written.
    std::map<std::string, std::string> selector;
    if (const json::object* sel = nestedObject(*svc, {"spec", "selector"})) {
        for (const auto& kv : *sel)
            if (kv.value().is_string())
                selector[std::string(kv.key())] = std::string(kv.value().get_string());
    }
    // This return has to come before the pod list: an empty label selector matches every pod, so a
    // service without a selector would seem to have the whole namespace behind it.
    if (selector.empty())
        return std::vector<std::string>{"No selector defined (headless or external service)"};
    kubeclient::ListOptions opts;
    // The entries app=web and tier=front become "app=web,tier=front", where the comma means that a
    // pod must carry both labels.
    for (const auto& [k, v] : selector)
        opts.labelSelector += (opts.labelSelector.empty() ? "" : ",") + k + "=" + v;
    auto pods = kubeclient::listDynamic(*client, ctx, kPods, scope, opts);
    if (!pods) return pods.error();
    std::vector<std::string> out;
    for (const auto& item : pods->items)
        if (item.is_object()) out.push_back(endpointLine(item.get_object()));
    // An empty result is replaced by one line of text, so callers get a message in place of an
    // endpoint.
    if (out.empty()) return std::vector<std::string>{"No pods match this selector"};
    return out;
}

// The default backend comes first, then one line per path in the order of the rules. Parts that
// are missing or malformed are skipped without failing the rest.
base::Result<std::vector<std::string>> ClientGoService::IngressBackends(
    const base::Context& ctx, const std::string& clusterID, const std::string& ns,
    const std::string& ingressName) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->IngressBackends(ctx, clusterID, ns, ingressName);
    if (ingressName.empty()) return emptyName();
    auto client = newClient(conn->config);
    if (!client) return client.error();
    auto ing = kubeclient::getDynamic(*client, ctx, kIngresses, orDefault(ns), ingressName);
    if (!ing) return ing.error();
    std::vector<std::string> out;
    if (const json::object* def = nestedObject(*ing, {"spec", "defaultBackend"})) {
        if (auto b = serviceBackend(*def)) out.push_back("Default: " + *b);
    }
    if (const json::array* rules = nestedArray(*ing, {"spec", "rules"})) {
        for (const auto& r : *rules) {
            if (!r.is_object()) continue;
            std::string host = nestedString(r.get_object(), {"host"});
            // A rule without a host applies to requests for any host, which "*" shows.
            if (host.empty()) host = "*";
            const json::array* paths = nestedArray(r.get_object(), {"http", "paths"});
            // A rule that has no HTTP paths names no backend and adds no line.
            if (paths == nullptr) continue;
            for (const auto& p : *paths) {
                if (!p.is_object()) continue;
                const json::object* backend = nestedObject(p.get_object(), {"backend"});
                if (backend == nullptr) continue;
                auto b = serviceBackend(*backend);
                if (!b) continue;
                out.push_back(host + nestedString(p.get_object(), {"path"}) + " -> " + *b);
            }
        }
    }
    // This is also reached when backends exist but none of them names a service.
    if (out.empty()) return std::vector<std::string>{"No backend rules defined"};
    return out;
}

}  // namespace kube
