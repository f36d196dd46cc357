// Streamed GET bodies handed on piece by piece or line by line.
#include "kubeclient/stream.h"

namespace kubeclient {

namespace {
constexpr size_t kMaxErrorBody = 1 << 20;
}

base::Status stream(const Client& client, const base::Context& ctx, const std::string& path,
                    const Query& query, const ChunkFn& onChunk) {
    Request req;
    req.path = path + encodeQuery(query);
    req.accept = "application/json, */*";
    unsigned code = 0;
    std::string errorBody;
    auto status = client.transport().perform(
        ctx, req, [&](unsigned c, const http::fields&) { code = c; },
        [&](std::string_view data) -> base::Status {
            if (code < 200 || code >= 300) {
                if (errorBody.size() < kMaxErrorBody) errorBody.append(data);
                return base::ok();
            }
            return onChunk(data);
        },
        /*keepAlive=*/false);
    if (!status) return status.error();
    if (code < 200 || code >= 300) return statusError(code, errorBody);
    return base::ok();
}

base::Status streamLines(const Client& client, const base::Context& ctx, const std::string& path,
                         const Query& query, const LineFn& onLine) {
    std::string pending;
    auto st = stream(client, ctx, path, query, [&](std::string_view chunk) -> base::Status {
        size_t start = 0;
        for (size_t nl = chunk.find('\n'); nl != std::string_view::npos;
             nl = chunk.find('\n', start)) {
            pending.append(chunk.substr(start, nl - start));
            start = nl + 1;
            auto r = onLine(pending);
            pending.clear();
            if (!r) return r;
        }
        pending.append(chunk.substr(start));
        return base::ok();
    });
    if (!st) return st;
    if (!pending.empty()) return onLine(pending);
    return base::ok();
}

}  // namespace kubeclient
