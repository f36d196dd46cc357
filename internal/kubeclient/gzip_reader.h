// Inflating a gzip-encoded answer as it arrives, so a compressed list keeps the bounded memory
// of the streamed readers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kubeclient {

// GzipReader inflates one gzip body (several members in a row too, as Go's reader does) piece
// by piece. Not thread-safe.
class GzipReader final {
  public:
    using Sink = std::function<base::Status(std::string_view text)>;

    // what prefixes its errors (`Get "<url>"`).
    explicit GzipReader(std::string what);
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // write inflates the next piece of the body and hands the text to sink in pieces of at most
    // 256 KiB. Fails with "<what>: gzip: invalid header", "...: gzip: invalid checksum" or
    // "...: flate: corrupt input" (kind Other), or with sink's error unchanged.
    base::Status write(std::string_view compressed, const Sink& sink);
    // finish fails with "<what>: unexpected EOF" (kind Unavailable) when the body ended inside a
    // member: the answer was cut, so what it held is not whole.
    base::Status finish();

  private:
    struct State;
    std::unique_ptr<State> m_state;
    std::string m_what;
};

// isGzip reports whether a Content-Encoding value names gzip.
bool isGzip(std::string_view contentEncoding);

}  // namespace kubeclient
