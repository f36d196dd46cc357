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

// kubectl prints this at the start of a line once it listens on the local port.
constexpr std::string_view kForwardingLine = "Forwarding from";
// At most this much of kubectl's output joins an error.
constexpr size_t kMaxForwardErrorText = 2048;

// forwardOutput is kubectl's output for an error, after ": ": its lines without the ones that
// report forwarding and connections (they say nothing about why it ended), trimmed and bounded.
std::string forwardOutput(const std::string& output) {
    std::string kept;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string_view line =
            base::trimSpace(std::string_view(output).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.substr(0, kForwardingLine.size()) == kForwardingLine ||
            line.substr(0, 23) == "Handling connection for")
            continue;
        if (!kept.empty()) kept += "\n";
        kept += line;
    }
    if (kept.size() > kMaxForwardErrorText) kept.erase(0, kept.size() - kMaxForwardErrorText);
    return kept.empty() ? "" : ": " + kept;
}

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

base::Result<PortForwardHandle> ClientGoService::PortForward(
    const base::Context& ctx, const std::string& clusterID, const std::string& ns,
    const std::string& pod, const std::string& localPort, const std::string& remotePort) {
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
    // kubectl says when it listens; until then a taken port, a missing or pending pod or an
    // unreachable server ends it with its complaint on its output.
    if (!proc->waitForLine(kForwardingLine, m_portForwardWait)) {
        if (auto end = proc->waitExit(std::chrono::milliseconds(0)))
            return base::Error("failed to start kubectl port-forward: " + *end +
                               forwardOutput(proc->output()));
        (void)proc->kill();
        return base::Error("failed to start kubectl port-forward: no \"Forwarding from\" within " +
                               std::to_string(m_portForwardWait.count()) + " ms" +
                               forwardOutput(proc->output()),
                           base::ErrorKind::DeadlineExceeded);
    }
    auto ended = [proc]() -> std::optional<base::Error> {
        auto end = proc->waitExit(std::chrono::milliseconds(0));
        if (!end) return std::nullopt;
        return base::Error(*end + forwardOutput(proc->output()));
    };
    return PortForwardHandle{[proc]() { return proc->kill(); }, ended};
}

}  // namespace kube
