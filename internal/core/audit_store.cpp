// The audit log store: appends, bounded reads, clear and prune of "audit.log".
#include "core/audit_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/json.h"
#include "base/regular_file.h"
#include "base/timefmt.h"
#include "core/audit_filter.h"
#include "core/audit_log_reader.h"

namespace core {
namespace {

void assignEntry(AuditEntry& e, const AuditEntryView& v) {
    e.Timestamp.assign(v.Timestamp);
    e.Action.assign(v.Action);
    e.ClusterID.assign(v.ClusterID);
    e.Target.assign(v.Target);
    e.Outcome.assign(v.Outcome);
    e.Message.assign(v.Message);
}

// readAt reads up to n bytes at offset into buf and returns how many it read (fewer only at the
// end of the file), or -1 with errno set.
ssize_t readAt(int fd, char* buf, size_t n, uint64_t offset) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

// Fd closes its descriptor, and with it the lock it holds.
struct Fd {
    int fd;
    ~Fd() { ::close(fd); }
};

// openLocked opens the log with flags and takes its lock, waiting while another writer (another
// store, another process) holds it. A prune that held it may have renamed a new log over the
// name meanwhile: the lock is then taken on the file that bears the name now. Where the file
// system has no such locks the file is used unlocked, as it always was there. Fails with the
// open's error.
base::Result<int> openLocked(const std::string& path, int flags) {
    for (;;) {
        // Never waiting on open: a FIFO at the log's name is refused.
        auto fd = base::openRegularFile(path, flags, 0600);
        if (!fd) return fd.error();
        while (::flock(*fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat held {
        }, named{};
        if (::fstat(*fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
            (held.st_dev == named.st_dev && held.st_ino == named.st_ino))
            return *fd;
        ::close(*fd);
    }
}

}  // namespace

std::string encodeAuditLine(const AuditEntry& e) {
    base::json::object o;
    o["timestamp"] = e.Timestamp;
    o["action"] = e.Action;
    o["clusterId"] = e.ClusterID;
    o["target"] = e.Target;
    o["outcome"] = e.Outcome;
    o["message"] = e.Message;
    std::string line = base::writeJson(o);
    line.push_back('\n');
    return line;
}

AuditStore::AuditStore(std::string path) : m_path(std::move(path)) {}

std::shared_ptr<AuditStore> NewAuditStore(const std::string& path) {
    return std::make_shared<AuditStore>(path);
}

base::Status AuditStore::Append(const base::Context& /*ctx*/, AuditEntry entry) {
    std::lock_guard lock(m_mu);
    if (entry.Timestamp.empty())
        entry.Timestamp = base::formatRFC3339UTC(std::chrono::system_clock::now());
    if (entry.Outcome.empty()) entry.Outcome = "ok";
    std::string line = encodeAuditLine(entry);

    // Other writers of the file (another store, another instance) wait while we look at its
    // last byte, so a line they are still writing is not taken for a cut one, and a prune's
    // rewrite cannot drop this line. The lock goes with the descriptor.
    auto opened = openLocked(m_path, O_RDWR | O_APPEND | O_CREAT);
    if (!opened) return base::Error::wrap("open audit log: ", opened.error());
    const int fd = *opened;
    struct stat st {};
    const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    // A line cut by a crash has no newline; ending it first keeps it from swallowing this entry.
    char last = '\n';
    if (before > 0 && ::pread(fd, &last, 1, before - 1) == 1 && last != '\n') line.insert(0, "\n");
    // One write per line: O_APPEND places it whole at the end, also against other writers.
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            // A partial line would swallow the next entry; cut it off again.
            if (done > 0 && before >= 0) {
                [[maybe_unused]] const int cut = ::ftruncate(fd, before);
            }
            ::close(fd);
            return base::Error::wrap("write audit log: ", base::osError("write", m_path, err));
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return base::ok();
}

base::Result<std::vector<AuditEntry>> AuditStore::List(const base::Context& ctx, int limit) {
    return ListFiltered(ctx, limit, AuditFilter{});
}

base::Result<std::vector<AuditEntry>> AuditStore::ListFiltered(const base::Context& /*ctx*/,
                                                               int limit,
                                                               const AuditFilter& filter) {
    const AuditMatcher match(filter);
    std::lock_guard lock(m_mu);
    if (limit > 0) {
        // From the end: the newest entries are found without reading the older ones.
        std::vector<AuditEntry> newest;
        auto st = readAuditLogNewestFirst(m_path,
                                          [&](const AuditEntryView& v, std::string_view, uint64_t) {
                                              if (!match(v)) return true;
                                              assignEntry(newest.emplace_back(), v);
                                              return newest.size() < static_cast<size_t>(limit);
                                          });
        if (!st) return st.error();
        std::reverse(newest.begin(), newest.end());
        return newest;
    }
    std::vector<AuditEntry> all;
    auto st = readAuditLog(m_path, [&](const AuditEntryView& v) {
        if (match(v)) assignEntry(all.emplace_back(), v);
    });
    if (!st) return st.error();
    return all;
}

base::Status AuditStore::Scan(const base::Context& /*ctx*/, const AuditFilter& filter,
                              const std::function<void(const AuditEntryView&)>& fn) {
    const AuditMatcher match(filter);
    std::lock_guard lock(m_mu);
    if (match.matchesAll()) return readAuditLog(m_path, fn);
    return readAuditLog(m_path, [&](const AuditEntryView& v) {
        if (match(v)) fn(v);
    });
}

base::Status AuditStore::Clear(const base::Context& /*ctx*/) {
    std::lock_guard lock(m_mu);
    // Under the file's lock: an append of another process is either in the old log or after it.
    auto opened = openLocked(m_path, O_WRONLY | O_CREAT);
    if (!opened) return opened.error();
    const Fd locked{*opened};
    if (::ftruncate(locked.fd, 0) != 0) return base::osError("truncate", m_path, errno);
    return base::ok();
}

base::Result<int> AuditStore::Prune(const base::Context& /*ctx*/, int keep) {
    if (keep < 0) keep = 0;
    // One hold of the mutex and of the file's lock from the read to the rename, so no append in
    // between, of this process or another, is lost.
    std::lock_guard lock(m_mu);
    auto opened = openLocked(m_path, O_RDONLY);
    if (!opened) {
        if (opened.error().is(base::ErrorKind::NotFound)) return 0;
        return base::Error::wrap("open audit log: ", opened.error());
    }
    const Fd locked{*opened};
    // Where the newest `keep` entries' lines lie in the file, in a ring: they are copied as
    // bytes, never decoded into entries and encoded again.
    struct Span {
        uint64_t offset;
        size_t size;
    };
    const size_t cap = static_cast<size_t>(keep);
    std::vector<Span> spans;
    size_t head = 0;
    int total = 0;
    size_t skipped = 0;  // lines that do not decode: the rewrite drops them as well
    auto st = readAuditLogLines(
        m_path,
        [&](const AuditEntryView&, std::string_view line, uint64_t offset) {
            ++total;
            if (cap == 0) return;
            if (spans.size() < cap) {
                spans.push_back({offset, line.size()});
                return;
            }
            spans[head] = {offset, line.size()};
            head = (head + 1) % cap;
        },
        &skipped);
    if (!st) return st.error();
    if (keep >= total) return 0;
    std::rotate(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(head), spans.end());

    const int fd = locked.fd;
    // Lines that follow each other with one newline between them are one run of the file's
    // bytes. A run's last line gets its newline here (the file may hold a carriage return there,
    // or nothing). The bytes pass through one small buffer: a copy of the whole kept log would
    // cost a fresh page for every 4 KiB of it.
    std::optional<base::Error> readErr;  // a failed read keeps its own prefix
    auto copyKept = [&](int out, const std::string& tmp) -> base::Status {
        constexpr size_t kBufSize = size_t{1} << 20;
        auto buf = std::make_unique_for_overwrite<char[]>(kBufSize);
        size_t used = 0;
        auto flush = [&] {
            const std::string_view full(buf.get(), used);
            used = 0;
            return base::writeAll(out, full, tmp);
        };
        for (size_t i = 0; i < spans.size();) {
            size_t j = i + 1;
            uint64_t runEnd = spans[i].offset + spans[i].size;
            while (j < spans.size() && spans[j].offset == runEnd + 1) {
                runEnd = spans[j].offset + spans[j].size;
                ++j;
            }
            for (uint64_t at = spans[i].offset; at < runEnd;) {
                if (used == kBufSize)
                    if (auto st = flush(); !st) return st;
                const size_t want =
                    static_cast<size_t>(std::min<uint64_t>(runEnd - at, kBufSize - used));
                const ssize_t got = readAt(fd, buf.get() + used, want, at);
                if (got < 0) {
                    readErr =
                        base::Error::wrap("scan audit log: ", base::osError("read", m_path, errno));
                    return *readErr;
                }
                if (static_cast<size_t>(got) != want) {
                    readErr = base::Error("scan audit log: " + m_path + " changed while pruning");
                    return *readErr;
                }
                used += want;
                at += want;
            }
            if (used == kBufSize)
                if (auto st = flush(); !st) return st;
            buf[used++] = '\n';
            i = j;
        }
        return flush();
    };
    if (auto w = base::writeFileAtomic(m_path, copyKept, 0600); !w) {
        if (readErr) return *readErr;
        return base::Error::wrap("write audit log: ", w.error());
    }
    return total - keep + static_cast<int>(skipped);
}

}  // namespace core
