// ClientGoService: pod event watch and port forwarding through kubectl.
#include "kube/clientgo_service.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "base/process.h"
#include "base/textfmt.h"
#include "kube/clientgo_internal.h"
#include "kube/memory_service.h"
#include "kube/object_details.h"
#include "kube/object_fields.h"
#include "kubeclient/stream.h"

namespace kube {

namespace json = base::json;

namespace {

const kubeclient::GroupVersionResource kEvents{"", "v1", "events"};

// How long a started kubectl is watched for an early end before the forward counts as running.
constexpr std::chrono::milliseconds kPortForwardSettle{1000};

// watchErrorText is the text of an ERROR event's object: a Status's message, else the object.
std::string watchErrorText(const json::value& obj) {
    if (obj.is_object()) {
        std::string msg = nestedString(obj.get_object(), {"message"});
        if (!msg.empty()) return msg;
    }
    return plainText(obj);
}

// checkPort accepts only the decimal numbers 1 to 65535: kubectl reads whatever it is given, so
// a text such as "-1" would reach it as an option.
base::Status checkPort(const std::string& what, const std::string& port) {
    bool digits = !port.empty() && port.size() <= 5;
    for (char c : port) digits = digits && c >= '0' && c <= '9';
    if (!digits || std::atoi(port.c_str()) < 1 || std::atoi(port.c_str()) > 65535)
        return base::Error(what + " port " + base::quote(port) + ": must be in range 1-65535",
                           base::ErrorKind::Invalid);
    return base::ok();
}

}  // namespace

base::Status ClientGoService::WatchEvents(const base::Context& ctx, const std::string& clusterID,
                                          const std::string& ns, const std::string& pod,
                                          const LineCallback& onLine) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->WatchEvents(ctx, clusterID, ns, pod, onLine);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    auto path = kubeclient::resourcePath(kEvents, ns.empty() ? "default" : ns, "");
    if (!path) return path.error();
    kubeclient::Query query{
        {"fieldSelector", "involvedObject.kind=Pod,involvedObject.name=" +
                              kubeclient::escapeFieldSelectorValue(pod)},
        {"watch", "true"},
    };
    std::optional<base::Error> watchError;
    auto st = kubeclient::streamLines(
        *client, ctx, *path, query, [&](const std::string& line) -> base::Status {
            if (base::trimSpace(line).empty()) return base::ok();
            auto ev = base::parseJson(line);
            if (!ev) return base::Error::wrap("decode watch event: ", ev.error());
            if (!ev->is_object()) return base::ok();
            const auto& eo = ev->get_object();
            std::string type = nestedString(eo, {"type"});
            const json::value* obj = eo.if_contains("object");
            if (type == "ERROR") {
                // The Status's kind travels along: a caller tells 410 Expired from the rest.
                base::ErrorKind kind = base::ErrorKind::Other;
                if (obj != nullptr && obj->is_object()) {
                    const auto& so = obj->get_object();
                    kind = kubeclient::kindOfReason(
                        nestedString(so, {"reason"}),
                        static_cast<unsigned>(std::max<std::int64_t>(0, nestedInt(so, {"code"}))));
                }
                watchError = base::Error(
                    "watch error: " + (obj ? watchErrorText(*obj) : std::string("<nil>")), kind);
                return *watchError;
            }
            if (obj == nullptr || !obj->is_object()) return base::ok();
            std::string kind = nestedString(obj->get_object(), {"kind"});
            if (!kind.empty() && kind != "Event") return base::ok();
            if (ctx.done()) return *ctx.err();
            const auto& o = obj->get_object();
            onLine(nestedString(o, {"type"}) + " " + nestedString(o, {"reason"}) + ": " +
                   nestedString(o, {"message"}));
            return base::ok();
        });
    if (watchError) return *watchError;
    if (!st && ctx.done()) return base::ok();
    return st;
}

base::Result<StopFunc> ClientGoService::PortForward(const base::Context& ctx,
                                                    const std::string& clusterID,
                                                    const std::string& ns, const std::string& pod,
                                                    const std::string& localPort,
                                                    const std::string& remotePort) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return conn.error();
    if (auto st = checkPort("local", localPort); !st) return st.error();
    if (auto st = checkPort("remote", remotePort); !st) return st.error();
    std::vector<std::string> args{
        "--kubeconfig=" + expandUserPath(conn->profile.KubeConfig),
        "port-forward",
        "-n",
        ns,
        "pod/" + pod,
        localPort + ":" + remotePort,
    };
    auto child = base::startBackground("kubectl", args);
    if (!child) return base::Error::wrap("failed to start kubectl port-forward: ", child.error());
    std::shared_ptr<base::BackgroundProcess> proc = *child;
    // kubectl gives up within moments when the port is taken or the pod is gone; such an end is a
    // failed start, not a forward.
    if (auto end = proc->waitExit(kPortForwardSettle))
        return base::Error("failed to start kubectl port-forward: " + *end);
    return StopFunc([proc]() { return proc->kill(); });
}

}  // namespace kube
