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

// stream GETs path with query and hands the body to onChunk until the server ends it. A non-2xx
// answer fails with statusError; cancelling ctx (from any thread) closes the connection at once
// and returns the context's error. The connection is never reused.
base::Status stream(const Client& client, const base::Context& ctx, const std::string& path,
                    const Query& query, const ChunkFn& onChunk);

// streamLines is stream split into lines; a last line without "\n" is delivered too.
base::Status streamLines(const Client& client, const base::Context& ctx, const std::string& path,
                         const Query& query, const LineFn& onLine);

}  // namespace kubeclient
