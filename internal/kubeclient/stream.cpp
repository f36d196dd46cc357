// Streamed GET bodies handed on piece by piece or line by line.
#include "kubeclient/stream.h"

namespace kubeclient {

namespace {
// Runs a streamed GET and passes its body on in pieces or in lines. stream sorts each piece by the
// status code its header callback stored: 2xx data goes to the caller, other data is gathered for
// the error. streamLines puts a LineSplitter in between, which holds an unfinished line from one
// piece to the next and is finished only after the stream ended well.
constexpr size_t kMaxErrorBody = 1 << 20;

base::Error tooLong() {
    return base::Error("bufio.Scanner: token too long");
}
}  // namespace

base::Status stream(const Client& client, const base::Context& ctx, const std::string& path,
                    const Query& query, const ChunkFn& onChunk) {
    Request req;
    req.path = path + encodeQuery(query);
    req.accept = "application/json, */*";
    req.stream = true;
    unsigned code = 0;
    std::string errorBody;
    auto status = client.transport().perform(
        ctx, req, [&](unsigned c, const http::fields&) { code = c; },
        [&](std::string_view data) -> base::Status {
            if (code < 200 || code >= 300) {
                // The size is tested before appending, so the text may pass the limit by part of
                // one piece; later pieces are dropped.
                if (errorBody.size() < kMaxErrorBody) errorBody.append(data);
                return base::ok();
            }
            return onChunk(data);
        },
        /*keepAlive=*/false);
    if (!status) return status.error();
    if (code < 200 || code >= 300) return client.refusal(code, errorBody);
    return base::ok();
}

LineSplitter::LineSplitter(LineFn onLine, size_t maxLine)
    : m_onLine(std::move(onLine)), m_maxLine(maxLine) {}

base::Status LineSplitter::feed(std::string_view chunk) {
    size_t start = 0;
    for (size_t nl = chunk.find('\n'); nl != std::string_view::npos; nl = chunk.find('\n', start)) {
        // Pieces may break anywhere: "ab\r" then "\nc" delivers "ab" and keeps "c" pending.
        m_pending.append(chunk.substr(start, nl - start));
        start = nl + 1;
        // The line feed is not in m_pending, hence ">=": with maxLine 4, "abc\n" fits and "abcd\n"
        // fails. A carriage return counts too.
        if (m_pending.size() >= m_maxLine) return tooLong();
        if (!m_pending.empty() && m_pending.back() == '\r') m_pending.pop_back();
        auto st = m_onLine(m_pending);
        m_pending.clear();
        if (!st) return st;
    }
    m_pending.append(chunk.substr(start));
    // Testing the unfinished line as well is what bounds memory when no line feed comes.
    if (m_pending.size() >= m_maxLine) return tooLong();
    return base::ok();
}

base::Status LineSplitter::finish() {
    if (m_pending.empty()) return base::ok();
    // m_pending is emptied before the callback, so a second finish delivers nothing.
    std::string last = std::move(m_pending);
    m_pending.clear();
    if (last.back() == '\r') last.pop_back();
    return m_onLine(last);
}

base::Status streamLines(const Client& client, const base::Context& ctx, const std::string& path,
                         const Query& query, const LineFn& onLine, size_t maxLine) {
    LineSplitter splitter(onLine, maxLine);
    auto st = stream(client, ctx, path, query,
                     [&](std::string_view chunk) { return splitter.feed(chunk); });
    if (!st) return st;
    return splitter.finish();
}

}  // namespace kubeclient
