// Reading "audit.log": a chunked line splitter and a two-stage decoder. The fast stage reads
// the log's own compact lines without allocating; anything it is unsure of goes to the full
// JSON parser, which alone decides whether an unusual line is skipped.
#include "core/audit_log_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/regular_file.h"

namespace core {
namespace {

constexpr std::array<bool, 256> makeStops() {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<size_t>(c)] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}
// Bytes that end a plain run inside a JSON string: the quote, the backslash, control bytes.
constexpr std::array<bool, 256> kStop = makeStops();

inline bool isStop(char c) {
    return kStop[static_cast<uint8_t>(c)];
}
// skipPlain returns the first stop byte at or after p (or end), eight bytes per step where
// no stop byte occurs: the usual case for the log's short ASCII strings.
inline const char* skipPlain(const char* p, const char* end) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    while (end - p >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        const uint64_t q = v ^ (kOnes * '"');
        const uint64_t b = v ^ (kOnes * '\\');
        const uint64_t found = ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((v - kOnes * 0x20) & ~v);
        if (found & kHighs) break;
        p += 8;
    }
    while (p < end && !isStop(*p)) ++p;
    return p;
}

inline bool isWs(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// keyIs compares a key with a lower-case, letters-only name, ignoring ASCII case.
bool keyIs(std::string_view key, std::string_view name) {
    if (key.size() != name.size()) return false;
    for (size_t i = 0; i < key.size(); ++i)
        if ((key[i] | 0x20) != name[i]) return false;
    return true;
}

// fieldIndex returns the field a key names (timestamp, action, clusterId, target, outcome,
// message), or -1.
int fieldIndex(std::string_view key) {
    switch (key.size()) {
        case 6:
            if (keyIs(key, "action")) return 1;
            if (keyIs(key, "target")) return 3;
            break;
        case 7:
            if (keyIs(key, "outcome")) return 4;
            if (keyIs(key, "message")) return 5;
            break;
        case 9:
            if (keyIs(key, "timestamp")) return 0;
            if (keyIs(key, "clusterid")) return 2;
            break;
        default:
            break;
    }
    return -1;
}

constexpr std::string_view kKeys[6] = {"timestamp", "action",  "clusterId",
                                       "target",    "outcome", "message"};

std::string_view* slotOf(AuditEntryView& v, int i) {
    switch (i) {
        case 0:
            return &v.Timestamp;
        case 1:
            return &v.Action;
        case 2:
            return &v.ClusterID;
        case 3:
            return &v.Target;
        case 4:
            return &v.Outcome;
        default:
            return &v.Message;
    }
}

bool hex4(const char* p, const char* end, uint32_t& out) {
    if (end - p < 4) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
    }
    out = v;
    return true;
}

void putUtf8(char*& w, uint32_t cp) {
    if (cp < 0x80) {
        *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *w++ = static_cast<char>(0xC0 | (cp >> 6));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *w++ = static_cast<char>(0xE0 | (cp >> 12));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | (cp >> 18));
        *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// unescapeRest continues a string at its first backslash, writing the decoded bytes to w,
// and stops after the closing quote. Lone surrogates and bad escapes give false.
bool unescapeRest(const char*& p, const char* end, char*& w) {
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            ++p;
            return true;
        }
        if (c == '\\') {
            if (++p == end) return false;
            switch (*p) {
                case '"':
                    *w++ = '"';
                    break;
                case '\\':
                    *w++ = '\\';
                    break;
                case '/':
                    *w++ = '/';
                    break;
                case 'b':
                    *w++ = '\b';
                    break;
                case 'f':
                    *w++ = '\f';
                    break;
                case 'n':
                    *w++ = '\n';
                    break;
                case 'r':
                    *w++ = '\r';
                    break;
                case 't':
                    *w++ = '\t';
                    break;
                case 'u': {
                    uint32_t cp;
                    if (!hex4(p + 1, end, cp)) return false;
                    p += 5;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        uint32_t lo;
                        if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, end, lo) ||
                            lo < 0xDC00 || lo > 0xDFFF)
                            return false;
                        p += 6;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return false;
                    }
                    putUtf8(w, cp);
                    continue;
                }
                default:
                    return false;
            }
            ++p;
            continue;
        }
        if (static_cast<uint8_t>(c) < 0x20) return false;
        const char* s = p;
        p = skipPlain(p, end);
        std::memcpy(w, s, static_cast<size_t>(p - s));
        w += p - s;
    }
    return false;
}

// LogFile is the log opened for reading, closed with it; fd stays -1 for a missing log.
struct LogFile {
    int fd = -1;
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() {
        if (fd >= 0) ::close(fd);
    }
    // open fails with "open audit log: "; a missing log is no error.
    base::Status open(const std::string& path) {
        // Never waiting: a FIFO at the log's name must not hold the window.
        auto opened = base::openRegularFile(path, O_RDONLY);
        if (!opened) {
            if (opened.error().is(base::ErrorKind::NotFound)) return base::ok();
            return base::Error::wrap("open audit log: ", opened.error());
        }
        fd = *opened;
        return base::ok();
    }
};

}  // namespace

bool AuditLineDecoder::decode(std::string_view line, AuditEntryView& out) {
    if (decodeFast(line, out) == Fast::Accepted) return true;
    return decodeFull(line, out);
}

AuditLineDecoder::Fast AuditLineDecoder::decodeFast(std::string_view line, AuditEntryView& out) {
    const char* p = line.data();
    const char* const end = p + line.size();
    // Unescaped text is never longer than its escaped form, so the views stay put.
    if (m_scratch.size() < line.size()) m_scratch.resize(line.size());
    char* w = m_scratch.data();
    out = AuditEntryView{};
    auto skipWs = [&] {
        while (p < end && isWs(*p)) ++p;
    };

    skipWs();
    if (p == end || *p != '{') return Fast::Unsure;
    ++p;
    skipWs();
    if (p < end && *p == '}') {
        ++p;
    } else {
        for (;;) {
            if (p == end || *p != '"') return Fast::Unsure;
            const char* ks = ++p;
            p = skipPlain(p, end);
            if (p == end || *p != '"') return Fast::Unsure;
            const std::string_view key(ks, static_cast<size_t>(p - ks));
            ++p;
            skipWs();
            if (p == end || *p != ':') return Fast::Unsure;
            ++p;
            skipWs();
            if (p == end) return Fast::Unsure;
            std::string_view value;
            if (*p == '"') {
                const char* vs = ++p;
                p = skipPlain(p, end);
                if (p == end) return Fast::Unsure;
                if (*p == '"') {
                    value = std::string_view(vs, static_cast<size_t>(p - vs));
                    ++p;
                } else if (*p == '\\') {
                    char* start = w;
                    std::memcpy(w, vs, static_cast<size_t>(p - vs));
                    w += p - vs;
                    if (!unescapeRest(p, end, w)) return Fast::Unsure;
                    value = std::string_view(start, static_cast<size_t>(w - start));
                } else {
                    return Fast::Unsure;
                }
            } else if (end - p >= 4 && std::memcmp(p, "null", 4) == 0) {
                p += 4;
            } else {
                return Fast::Unsure;
            }
            if (int idx = fieldIndex(key); idx >= 0) *slotOf(out, idx) = value;
            skipWs();
            if (p == end) return Fast::Unsure;
            if (*p == ',') {
                ++p;
                skipWs();
                continue;
            }
            if (*p == '}') {
                ++p;
                break;
            }
            return Fast::Unsure;
        }
    }
    skipWs();
    return p == end ? Fast::Accepted : Fast::Unsure;
}

bool AuditLineDecoder::decodeFull(std::string_view line, AuditEntryView& out) {
    out = AuditEntryView{};
    boost::system::error_code ec;
    base::json::parse_options opts;
    opts.allow_invalid_utf8 = true;
    opts.max_depth = 10000;
    base::json::value v;
    try {
        v = base::json::parse(line, ec, {}, opts);
    } catch (const std::exception&) {
        return false;
    }
    if (ec) return false;
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    for (int i = 0; i < 6; ++i) {
        auto field = base::stringField(v.get_object(), kKeys[i]);
        if (!field) return false;
        m_fields[static_cast<size_t>(i)] = std::move(*field);
    }
    for (int i = 0; i < 6; ++i) *slotOf(out, i) = m_fields[static_cast<size_t>(i)];
    return true;
}

base::Status readAuditLog(const std::string& path,
                          const std::function<void(const AuditEntryView&)>& fn) {
    return readAuditLogLines(path,
                             [&fn](const AuditEntryView& v, std::string_view, uint64_t) { fn(v); });
}

base::Status readAuditLogLines(
    const std::string& path,
    const std::function<void(const AuditEntryView&, std::string_view line, uint64_t offset)>& fn,
    size_t* skipped) {
    size_t dropped = 0;
    LogFile log;
    if (auto st = log.open(path); !st || log.fd < 0) return st;
    const int fd = log.fd;

    // Room for a line of the maximum length plus plenty of further lines per read.
    constexpr size_t kBufSize = 4 * kAuditMaxLine;
    auto buf = std::make_unique_for_overwrite<char[]>(kBufSize);
    AuditLineDecoder decoder;
    AuditEntryView view;
    uint64_t bufAt = 0;  // the file offset of buf[0]
    auto handle = [&](const char* s, size_t n) {
        if (n + 1 > kAuditMaxLine) return void(++dropped);
        if (n > 0 && s[n - 1] == '\r') --n;
        const std::string_view line(s, n);
        if (decoder.decode(line, view))
            fn(view, line, bufAt + static_cast<uint64_t>(s - buf.get()));
        else
            ++dropped;
    };

    size_t start = 0, end = 0;
    bool skipping = false;  // inside a line that is already known to be too long
    for (;;) {
        ssize_t n = ::read(fd, buf.get() + end, kBufSize - end);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::Error::wrap("scan audit log: ", base::osError("read", path, errno));
        }
        if (n == 0) break;
        end += static_cast<size_t>(n);
        while (start < end) {
            const char* s = buf.get() + start;
            const auto* nl = static_cast<const char*>(std::memchr(s, '\n', end - start));
            if (nl == nullptr) break;
            if (skipping) {
                skipping = false;
            } else {
                handle(s, static_cast<size_t>(nl - s));
            }
            start = static_cast<size_t>(nl - buf.get()) + 1;
        }
        const size_t tail = end - start;
        if (skipping || tail >= kAuditMaxLine) {
            if (!skipping) ++dropped;
            skipping = true;
            bufAt += end;
            start = end = 0;
            continue;
        }
        std::memmove(buf.get(), buf.get() + start, tail);
        bufAt += start;
        start = 0;
        end = tail;
    }
    if (!skipping && end > start) handle(buf.get() + start, end - start);
    if (skipped != nullptr) *skipped = dropped;
    return base::ok();
}

base::Status readAuditLogNewestFirst(
    const std::string& path,
    const std::function<bool(const AuditEntryView&, std::string_view line, uint64_t offset)>& fn) {
    LogFile log;
    if (auto st = log.open(path); !st || log.fd < 0) return st;
    const int fd = log.fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return base::Error::wrap("scan audit log: ", base::osError("stat", path, errno));

    // The unread rest of the file ends where buf[lo, hi) starts; buf[hi] onwards is done.
    constexpr size_t kBufSize = 4 * kAuditMaxLine;
    auto buf = std::make_unique_for_overwrite<char[]>(kBufSize);
    AuditLineDecoder decoder;
    AuditEntryView view;
    uint64_t pos = static_cast<uint64_t>(st.st_size);  // the file offset of buf[lo]
    size_t lo = kBufSize, hi = kBufSize;
    bool last = true;       // the next line found is the file's last: empty there is no line
    bool skipping = false;  // the line being read is already known to be too long
    // handle gives false when fn asked to stop.
    auto handle = [&](size_t at) {
        size_t n = hi - at;
        const bool wasLast = std::exchange(last, false);
        if (std::exchange(skipping, false) || (wasLast && n == 0) || n + 1 > kAuditMaxLine)
            return true;
        const char* s = buf.get() + at;
        if (n > 0 && s[n - 1] == '\r') --n;
        const std::string_view line(s, n);
        if (!decoder.decode(line, view)) return true;
        return fn(view, line, pos + (at - lo));
    };
    for (;;) {
        if (const auto* nl = static_cast<const char*>(::memrchr(buf.get() + lo, '\n', hi - lo))) {
            const size_t at = static_cast<size_t>(nl - buf.get());
            if (!handle(at + 1)) return base::ok();
            hi = at;
            continue;
        }
        if (pos == 0) {
            handle(lo);
            return base::ok();
        }
        if (hi - lo >= kAuditMaxLine) {
            // Longer than any line read: dropped up to the newline before it.
            skipping = true;
            last = false;
            lo = hi = kBufSize;
        }
        const size_t held = hi - lo;
        std::memmove(buf.get() + kBufSize - held, buf.get() + lo, held);
        lo = kBufSize - held;
        hi = kBufSize;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(pos, lo));
        size_t done = 0;
        while (done < want) {
            const ssize_t r = ::pread(fd, buf.get() + lo - want + done, want - done,
                                      static_cast<off_t>(pos - want + done));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0)
                return base::Error::wrap("scan audit log: ", base::osError("read", path, errno));
            if (r == 0) return base::Error("scan audit log: " + path + " changed while reading");
            done += static_cast<size_t>(r);
        }
        lo -= want;
        pos -= want;
    }
}

}  // namespace core
