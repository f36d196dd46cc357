// Argo CD and Longhorn objects into records, and Hubble flow lines into flows.
#include "kube/ecosystem_records.h"

#include <optional>

#include <fmt/format.h>

#include "base/textfmt.h"
#include "kube/object_fields.h"

namespace kube {

namespace json = base::json;

ArgoApp argoAppFromObject(const json::object& app) {
    ArgoApp a;
    a.Name = nestedString(app, {"metadata", "name"});
    a.Namespace = nestedString(app, {"metadata", "namespace"});
    a.RepoURL = nestedString(app, {"spec", "source", "repoURL"});
    a.Path = nestedString(app, {"spec", "source", "path"});
    a.TargetRevision = nestedString(app, {"spec", "source", "targetRevision"});
    a.SyncStatus = nestedString(app, {"status", "sync", "status"});
    a.HealthStatus = nestedString(app, {"status", "health", "status"});
    if (const json::array* res = nestedArray(app, {"status", "resources"})) {
        a.Resources = static_cast<std::int64_t>(res->size());
    }
    return a;
}

LonghornVolume longhornVolumeFromObject(const json::object& vol) {
    LonghornVolume v;
    v.Name = nestedString(vol, {"metadata", "name"});
    v.Namespace = nestedString(vol, {"metadata", "namespace"});
    v.Size = nestedString(vol, {"spec", "size"});
    v.State = nestedString(vol, {"status", "state"});
    v.Robustness = nestedString(vol, {"status", "robustness"});
    v.Frontend = nestedString(vol, {"spec", "frontend"});
    // The node a volume is attached to; the kubernetesStatus references name workloads.
    for (auto path : {std::initializer_list<std::string_view>{"status", "currentNodeID"},
                      {"status", "kubernetesStatus", "lastPVCRefAt"},
                      {"status", "kubernetesStatus", "lastPodRefAt"}}) {
        std::string s = nestedString(vol, path);
        if (!s.empty()) {
            v.AttachedNode = s;
            return v;
        }
    }
    v.AttachedNode = nestedString(vol, {"status", "ownerID"});
    return v;
}

std::vector<std::string> hubbleArguments(const std::string& ns, std::int64_t last) {
    std::vector<std::string> args = {"observe", "-o", "jsonpb"};
    if (!ns.empty()) {
        args.push_back("--namespace");
        args.push_back(ns);
    }
    args.push_back("--last");
    args.push_back(last > 0 ? std::to_string(last) : "100");
    return args;
}

namespace {

struct Endpoint {
    std::string ns, pod, ip;
};

std::string endpointText(const Endpoint& e) {
    if (!e.pod.empty()) return e.ns + "/" + e.pod;
    return e.ip;
}

// readL4L7 fills Protocol and Summary from the "l4" and "l7" members of a flow.
void readL4L7(StrictReader& rd, const json::object& f, HubbleFlow& out) {
    out.Protocol = "unknown";
    if (const json::object* l4 = rd.obj(f, "l4", "l4")) {
        const json::object* tcp = rd.obj(*l4, "TCP", "l4.TCP");
        const json::object* udp = rd.obj(*l4, "UDP", "l4.UDP");
        std::optional<std::int64_t> tcpPort, udpPort;
        if (tcp)
            tcpPort = rd.integer(*tcp, "destination_port", "l4.TCP.destination_port", 0, 65535);
        if (udp)
            udpPort = rd.integer(*udp, "destination_port", "l4.UDP.destination_port", 0, 65535);
        if (tcp) {
            out.Protocol = fmt::format("tcp:{}", tcpPort.value_or(0));
        } else if (udp) {
            out.Protocol = fmt::format("udp:{}", udpPort.value_or(0));
        }
    }
    if (const json::object* l7 = rd.obj(f, "l7", "l7")) {
        std::string type = rd.str(*l7, "type", "l7.type");
        const json::object* dns = rd.obj(*l7, "dns", "l7.dns");
        std::string query = dns ? rd.str(*dns, "query", "l7.dns.query") : "";
        if (dns && !query.empty()) {
            out.Summary = "DNS: " + query;
        } else if (!type.empty()) {
            out.Summary = "L7: " + type;
        }
    }
}

// flatFlow reads the flat shape: endpoints hold "Identity" {namespace, pod_name} and "IP".
std::optional<HubbleFlow> flatFlow(const json::object& f) {
    StrictReader rd;
    HubbleFlow out;
    out.Timestamp = rd.str(f, "time", "time");
    out.Verdict = rd.str(f, "verdict", "verdict");
    auto endpoint = [&](std::string_view key) {
        Endpoint e;
        if (const json::object* ep = rd.obj(f, key, key)) {
            if (const json::object* id = rd.obj(*ep, "Identity", "Identity")) {
                e.ns = rd.str(*id, "namespace", "Identity.namespace");
                e.pod = rd.str(*id, "pod_name", "Identity.pod_name");
            }
            e.ip = rd.str(*ep, "IP", "IP");
        }
        return e;
    };
    Endpoint src = endpoint("source"), dst = endpoint("destination");
    out.Src = endpointText(src);
    out.Dst = endpointText(dst);
    readL4L7(rd, f, out);
    if (rd.failed()) return std::nullopt;
    return out;
}

// wrappedFlow reads what `hubble observe -o jsonpb` prints: the flow under "flow", each
// endpoint with its own "namespace" and "pod_name" (its "identity" is a number), and the
// addresses under "IP" {"source", "destination"}.
std::optional<HubbleFlow> wrappedFlow(const json::object& line, const json::object& f) {
    StrictReader rd;
    HubbleFlow out;
    out.Timestamp = rd.str(f, "time", "flow.time");
    if (out.Timestamp.empty()) out.Timestamp = rd.str(line, "time", "time");
    out.Verdict = rd.str(f, "verdict", "flow.verdict");
    Endpoint src, dst;
    if (const json::object* ip = rd.obj(f, "IP", "flow.IP")) {
        src.ip = rd.str(*ip, "source", "flow.IP.source");
        dst.ip = rd.str(*ip, "destination", "flow.IP.destination");
    }
    auto endpoint = [&](std::string_view key, Endpoint& e) {
        if (const json::object* ep = rd.obj(f, key, key)) {
            e.ns = rd.str(*ep, "namespace", "namespace");
            e.pod = rd.str(*ep, "pod_name", "pod_name");
        }
    };
    endpoint("source", src);
    endpoint("destination", dst);
    out.Src = endpointText(src);
    out.Dst = endpointText(dst);
    readL4L7(rd, f, out);
    if (rd.failed()) return std::nullopt;
    return out;
}

// holdsFlowFields tells a flat flow from the other lines hubble prints (node status, lost
// events), which hold a time and a node name but nothing of a flow.
bool holdsFlowFields(const json::object& line) {
    for (std::string_view key : {"verdict", "source", "destination", "IP", "l4", "l7", "Type"})
        if (StrictReader::member(line, key) != nullptr) return true;
    return false;
}

// flowFields are the members the readers above look at, in both shapes; the rest of a line
// (labels, workloads, trace points) is skipped as it is read instead of being built.
const base::JsonFields& flowFields() {
    static const base::JsonFields fields{
        // The flat shape, and what tells it from other lines.
        {"time"},
        {"verdict"},
        {"Type"},
        {"IP"},
        {"source", "Identity", "namespace"},
        {"source", "Identity", "pod_name"},
        {"source", "IP"},
        {"destination", "Identity", "namespace"},
        {"destination", "Identity", "pod_name"},
        {"destination", "IP"},
        {"l4", "TCP", "destination_port"},
        {"l4", "UDP", "destination_port"},
        {"l7", "type"},
        {"l7", "dns", "query"},
        // The shape under "flow".
        {"flow", "time"},
        {"flow", "verdict"},
        {"flow", "IP", "source"},
        {"flow", "IP", "destination"},
        {"flow", "source", "namespace"},
        {"flow", "source", "pod_name"},
        {"flow", "destination", "namespace"},
        {"flow", "destination", "pod_name"},
        {"flow", "l4", "TCP", "destination_port"},
        {"flow", "l4", "UDP", "destination_port"},
        {"flow", "l7", "type"},
        {"flow", "l7", "dns", "query"},
    };
    return fields;
}

}  // namespace

std::vector<HubbleFlow> parseHubbleFlows(std::string_view output) {
    std::vector<HubbleFlow> flows;
    std::string_view rest = base::trimSpace(output);
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = base::trimSpace(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.empty()) continue;
        auto parsed = base::parseJson(line, {.keep = &flowFields()});
        if (!parsed || !parsed->is_object()) continue;
        const json::object& obj = parsed->get_object();
        std::optional<HubbleFlow> flow;
        const json::value* wrapped = StrictReader::member(obj, "flow");
        if (wrapped != nullptr && wrapped->is_object()) {
            flow = wrappedFlow(obj, wrapped->get_object());
        } else if ((wrapped == nullptr || wrapped->is_null()) && holdsFlowFields(obj)) {
            flow = flatFlow(obj);
        }
        if (flow) flows.push_back(std::move(*flow));
    }
    return flows;
}

}  // namespace kube
