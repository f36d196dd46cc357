// gzip bodies inflated with zlib into a fixed buffer.
#include "kubeclient/gzip_reader.h"

#include <zlib.h>

#include "base/textfmt.h"

namespace kubeclient {

namespace {
constexpr size_t kPiece = 256 * 1024;
}  // namespace

struct GzipReader::State {
    z_stream z{};
    bool open = false;
    bool inMember = false;  // a member started and did not end yet
    std::unique_ptr<unsigned char[]> out{new unsigned char[kPiece]};
};

GzipReader::GzipReader(std::string what) : m_state(new State), m_what(std::move(what)) {
    // 16 + 15: a gzip wrapper around a full window.
    m_state->open = inflateInit2(&m_state->z, 16 + MAX_WBITS) == Z_OK;
}

GzipReader::~GzipReader() {
    if (m_state->open) inflateEnd(&m_state->z);
}

base::Status GzipReader::write(std::string_view compressed, const Sink& sink) {
    State& s = *m_state;
    if (!s.open) return base::Error(m_what + ": gzip: out of memory");
    z_stream& z = s.z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    for (;;) {
        if (!s.inMember) {
            // A member starts here; after the first, the body may carry more.
            if (z.avail_in == 0) break;
            if (inflateReset(&z) != Z_OK) return base::Error(m_what + ": gzip: invalid header");
            s.inMember = true;
        }
        z.next_out = s.out.get();
        z.avail_out = kPiece;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const size_t produced = kPiece - z.avail_out;
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR) {
            const std::string msg = z.msg ? base::toLower(z.msg) : std::string();
            if (msg.find("header") != std::string::npos ||
                msg.find("compression method") != std::string::npos ||
                msg.find("flags") != std::string::npos || rc == Z_NEED_DICT)
                return base::Error(m_what + ": gzip: invalid header");
            if (msg.find("check") != std::string::npos)
                return base::Error(m_what + ": gzip: invalid checksum");
            return base::Error(m_what + ": flate: corrupt input");
        }
        if (produced > 0) {
            auto st = sink(std::string_view(reinterpret_cast<const char*>(s.out.get()), produced));
            if (!st) return st;
        }
        if (rc == Z_STREAM_END) {
            s.inMember = false;
            continue;
        }
        // Room left in the output: the input is used up and nothing is pending.
        if (z.avail_out != 0) break;
    }
    return base::ok();
}

base::Status GzipReader::finish() {
    if (m_state->inMember)
        return base::Error(m_what + ": unexpected EOF", base::ErrorKind::Unavailable);
    return base::ok();
}

bool isGzip(std::string_view contentEncoding) {
    return base::equalFold(base::trimSpace(contentEncoding), "gzip");
}

}  // namespace kubeclient
