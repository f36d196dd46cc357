// ClientGoService: pod logs, log streams, containers and command execution.
#include "kube/clientgo_service.h"

#include "base/textfmt.h"
#include "kube/clientgo_internal.h"
#include "kube/memory_service.h"
#include "kube/object_fields.h"
#include "kubeclient/dynamic.h"
#include "kubeclient/exec.h"
#include "kubeclient/stream.h"

namespace kube {

namespace json = base::json;

namespace {

const kubeclient::GroupVersionResource kPods{"", "v1", "pods"};

// stopReading ends a stream from its callback once enough lines have come; it is not an error.
base::Error stopReading() {
    return base::Error("enough lines read", base::ErrorKind::Canceled);
}

struct LogRequest {
    std::string path;
    kubeclient::Query query;
};

base::Result<LogRequest> logRequest(const std::string& ns, const std::string& pod,
                                    const std::string& container, bool follow,
                                    std::int64_t tailLines, std::int64_t sinceSeconds) {
    if (pod.empty()) return kubeclient::emptyName();
    auto path = kubeclient::resourcePath(kPods, ns.empty() ? "default" : ns, pod, "log");
    if (!path) return path.error();
    LogRequest req{*path, {}};
    std::string c(base::trimSpace(container));
    if (!c.empty()) req.query.emplace_back("container", c);
    if (follow) req.query.emplace_back("follow", "true");
    if (tailLines > 0) req.query.emplace_back("tailLines", std::to_string(tailLines));
    if (sinceSeconds > 0) req.query.emplace_back("sinceSeconds", std::to_string(sinceSeconds));
    return req;
}

// streamLogLines follows a log, handing over one line at a time until the stream ends, the
// callback stops it, or reading fails.
base::Status streamLogLines(const kubeclient::Client& client, const base::Context& ctx,
                            const LogRequest& req,
                            std::function<base::Status(const std::string&)> onLine) {
    kubeclient::LineSplitter splitter(std::move(onLine), kubeclient::kMaxLogLine);
    auto st = kubeclient::stream(client, ctx, req.path, req.query,
                                 [&](std::string_view chunk) { return splitter.feed(chunk); });
    if (!st) return st;
    return splitter.finish();
}

}  // namespace

base::Result<std::string> ClientGoService::PodLogs(const base::Context& ctx,
                                                   const std::string& clusterID,
                                                   const std::string& ns, const std::string& pod,
                                                   std::int64_t tailLines) {
    return PodLogsAdvanced(ctx, clusterID, ns, pod, "", tailLines, 0);
}

base::Result<std::string> ClientGoService::PodLogsAdvanced(
    const base::Context& ctx, const std::string& clusterID, const std::string& ns,
    const std::string& pod, const std::string& container, std::int64_t tailLines,
    std::int64_t sinceSeconds) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn)
        return m_mem->PodLogsAdvanced(ctx, clusterID, ns, pod, container, tailLines, sinceSeconds);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    auto req = logRequest(ns, pod, container, false, tailLines, sinceSeconds);
    if (!req) return req.error();
    std::string text;
    auto st = kubeclient::stream(*client, ctx, req->path, req->query, [&](std::string_view chunk) {
        text.append(chunk);
        return base::ok();
    });
    if (!st) return st.error();
    return text;
}

base::Result<std::string> ClientGoService::PodLogsFollow(
    const base::Context& ctx, const std::string& clusterID, const std::string& ns,
    const std::string& pod, const std::string& container, std::int64_t maxLines,
    std::int64_t timeoutSeconds) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn)
        return m_mem->PodLogsFollow(ctx, clusterID, ns, pod, container, maxLines, timeoutSeconds);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    auto req = logRequest(ns, pod, container, true, 0, 0);
    if (!req) return req.error();
    size_t limit = maxLines < 1 ? 200 : static_cast<size_t>(maxLines);
    base::Context use = ctx;
    base::CancelFunc release;
    if (timeoutSeconds >= 1)
        std::tie(use, release) = base::withTimeout(ctx, std::chrono::seconds(timeoutSeconds));
    std::vector<std::string> lines;
    auto st = streamLogLines(*client, use, *req, [&](const std::string& line) -> base::Status {
        lines.push_back(line);
        if (lines.size() >= limit) return stopReading();
        return base::ok();
    });
    bool ended = use.done();
    if (release) release();
    if (!st && lines.size() < limit && !ended) return st.error();
    return base::join(lines, "\n");
}

base::Status ClientGoService::PodLogsStream(const base::Context& ctx, const std::string& clusterID,
                                            const std::string& ns, const std::string& pod,
                                            const std::string& container,
                                            const LineCallback& onLine) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->PodLogsStream(ctx, clusterID, ns, pod, container, onLine);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    auto req = logRequest(ns, pod, container, true, 0, 0);
    if (!req) return req.error();
    auto st = streamLogLines(*client, ctx, *req, [&](const std::string& line) -> base::Status {
        // A line that arrives with the cancellation is not handed on.
        if (ctx.done()) return *ctx.err();
        onLine(line);
        return base::ok();
    });
    if (!st && ctx.done()) return base::ok();
    return st;
}

base::Result<std::vector<std::string>> ClientGoService::PodContainers(const base::Context& ctx,
                                                                      const std::string& clusterID,
                                                                      const std::string& ns,
                                                                      const std::string& pod) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->PodContainers(ctx, clusterID, ns, pod);
    if (pod.empty()) return kubeclient::emptyName();
    auto client = newClient(conn->config);
    if (!client) return client.error();
    auto obj = kubeclient::getDynamic(*client, ctx, kPods, ns.empty() ? "default" : ns, pod);
    if (!obj) return obj.error();
    std::vector<std::string> names;
    if (const json::array* init = nestedArray(*obj, {"spec", "initContainers"})) {
        for (const auto& c : *init)
            if (c.is_object()) names.push_back("init:" + nestedString(c.get_object(), {"name"}));
    }
    if (const json::array* regular = nestedArray(*obj, {"spec", "containers"})) {
        for (const auto& c : *regular)
            if (c.is_object()) names.push_back(nestedString(c.get_object(), {"name"}));
    }
    return names;
}

base::Result<std::string> ClientGoService::PodExec(const base::Context& ctx,
                                                   const std::string& clusterID,
                                                   const std::string& ns, const std::string& pod,
                                                   const std::vector<std::string>& command) {
    return PodExecAdvanced(ctx, clusterID, ns, pod, "", command);
}

namespace {
// At most this much of a failed command's last complaint joins its error.
constexpr size_t kMaxReasonLine = 256;

// lastLine is the last line of text with more than white space, trimmed and cut to
// kMaxReasonLine bytes at a whole UTF-8 sequence; "" when there is none.
std::string lastLine(std::string_view text) {
    const auto lines = base::splitLines(text);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string_view line = base::trimSpace(*it);
        if (line.empty()) continue;
        if (line.size() > kMaxReasonLine) {
            size_t cut = kMaxReasonLine;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
            line = line.substr(0, cut);
        }
        return std::string(line);
    }
    return "";
}

// outputText is what the command printed: its standard output, then a line feed and its
// standard error when it wrote any.
std::string outputText(const kubeclient::ExecOutput& out) {
    std::string text = out.stdoutText;
    if (!out.stderrText.empty()) text += "\n" + out.stderrText;
    return text;
}
}  // namespace

base::Result<std::string> ClientGoService::PodExecAdvanced(
    const base::Context& ctx, const std::string& clusterID, const std::string& ns,
    const std::string& pod, const std::string& container, const std::vector<std::string>& command) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->PodExecAdvanced(ctx, clusterID, ns, pod, container, command);
    std::vector<std::string> cmd = command;
    if (cmd.empty()) cmd = {"sh", "-c", "echo no command provided"};
    auto client = newClient(conn->config);
    if (!client) return client.error();
    auto out = kubeclient::exec(*client, ctx, ns.empty() ? "default" : ns, pod,
                                std::string(base::trimSpace(container)), cmd);
    if (!out) return out.error();
    if (out->cut) {
        // What came up to the limit is kept for the transcript, and after it where it was cut.
        const std::size_t held = out->stdoutText.size() + out->stderrText.size();
        return out->cut->withDetail(outputText(*out) + "\n[output cut after " +
                                    base::formatSize(held) + "]");
    }
    if (out->exitError) {
        // The text is one line, the exit status and the command's last complaint, because the
        // status bar and the audit log keep it; what the command printed (which can hold a token
        // or a customer's data) travels beside it for the transcript alone.
        const std::string& exit = out->exitError->text();
        std::string text = exit.substr(0, exit.find('\n'));
        if (std::string why = lastLine(out->stderrText); !why.empty()) text += ": " + why;
        return base::Error(text, out->exitError->kind()).withDetail(outputText(*out));
    }
    return outputText(*out);
}

}  // namespace kube
