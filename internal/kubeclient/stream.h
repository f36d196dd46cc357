// Streamed GET bodies: pod logs (also followed) and watches, read as they arrive.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "kubeclient/rest.h"

namespace kubeclient {

// ChunkFn receives body pieces as they arrive; LineFn one line at a time, without its "\n".
// Either may end the stream early by returning an error, which stream then returns.
using ChunkFn = std::function<base::Status(std::string_view chunk)>;
using LineFn = std::function<base::Status(const std::string& line)>;

// kMaxLogLine: a log line and its line feed must fit in this many bytes, as in a line scanner's
// buffer. kMaxStreamLine bounds the lines of other streams (watch events).
inline constexpr size_t kMaxLogLine = 64 * 1024;
inline constexpr size_t kMaxStreamLine = 16 * 1024 * 1024;

// LineSplitter cuts a byte stream at line feeds and drops a carriage return before one. A line
// that with its line feed does not fit maxLine fails with "bufio.Scanner: token too long", so a
// stream without line feeds cannot grow memory without bound.
class LineSplitter final {
  public:
    LineSplitter(LineFn onLine, size_t maxLine);

    // feed splits the next piece, handing over each whole line; fails with onLine's error.
    base::Status feed(std::string_view chunk);
    // finish delivers a last line that had no line feed.
    base::Status finish();

  private:
    LineFn m_onLine;
    size_t m_maxLine;
    std::string m_pending;
};

// stream GETs path with query and hands the body to onChunk until the server ends it. A non-2xx
// answer fails with statusError; cancelling ctx (from any thread) closes the connection at once
// and returns the context's error. The connection is never reused.
base::Status stream(const Client& client, const base::Context& ctx, const std::string& path,
                    const Query& query, const ChunkFn& onChunk);

// streamLines is stream split into lines by a LineSplitter with maxLine; a last line without
// "\n" is delivered too.
base::Status streamLines(const Client& client, const base::Context& ctx, const std::string& path,
                         const Query& query, const LineFn& onLine, size_t maxLine = kMaxStreamLine);

}  // namespace kubeclient
