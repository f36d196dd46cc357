// The audit log: one JSON line per recorded operation in "audit.log", and its filter.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace core {

// kAuditLogReadLimit bounds a read of the whole log into memory (the configuration export).
inline constexpr size_t kAuditLogReadLimit = 256u << 20;

// AuditEntry is one recorded operation; JSON keys "timestamp", "action", "clusterId", "target",
// "outcome", "message".
struct AuditEntry {
    std::string Timestamp;
    std::string Action;
    std::string ClusterID;
    std::string Target;
    std::string Outcome;
    std::string Message;

    bool operator==(const AuditEntry&) const = default;
};

// AuditEntryView is an entry whose fields point into a reader's buffers; valid only during
// the callback that receives it.
struct AuditEntryView {
    std::string_view Timestamp;
    std::string_view Action;
    std::string_view ClusterID;
    std::string_view Target;
    std::string_view Outcome;
    std::string_view Message;
};

// AuditFilter selects entries; an empty field matches everything. The *Contains fields are
// case-insensitive substrings, Outcome must equal the entry's outcome ignoring case.
struct AuditFilter {
    std::string ActionContains;
    std::string ClusterContains;
    std::string Outcome;
    std::string TargetContains;

    bool operator==(const AuditFilter&) const = default;
};

// matchFilter reports whether the entry passes every non-empty test of the filter.
bool matchFilter(const AuditFilter& filter, const AuditEntry& entry);

// encodeAuditLine returns the entry as one compact JSON object with all six keys in order,
// followed by a newline: the form of an "audit.log" line and of the audit export.
std::string encodeAuditLine(const AuditEntry& entry);

// AuditStore keeps the audit log file. Its mutex serialises every access to the file within
// the process; appends use O_APPEND with one write per line, so whole lines never interleave.
class AuditStore final {
  public:
    explicit AuditStore(std::string path);

    const std::string& path() const { return m_path; }

    // Append writes the entry as one line, stamping an empty Timestamp with the current UTC
    // time and an empty Outcome with "ok". Fails with "open audit log: " or "write audit log: ".
    base::Status Append(const base::Context& ctx, AuditEntry entry);

    // List returns the entries that decode, oldest first; a limit above zero keeps only that
    // many of the newest. A missing file gives none. Fails with "open audit log: " or
    // "scan audit log: ".
    base::Result<std::vector<AuditEntry>> List(const base::Context& ctx, int limit);

    // ListFiltered is List restricted to the entries matching the filter; the limit applies
    // to the matching entries.
    base::Result<std::vector<AuditEntry>> ListFiltered(const base::Context& ctx, int limit,
                                                       const AuditFilter& filter);

    // Scan calls fn, in file order, with every decodable entry matching the filter, holding
    // the store's mutex; nothing is kept. Errors as for List.
    base::Status Scan(const base::Context& ctx, const AuditFilter& filter,
                      const std::function<void(const AuditEntryView&)>& fn);

    // Clear replaces the log by an empty file (mode 0600 when created); the file system's
    // error is returned unchanged.
    base::Status Clear(const base::Context& ctx);

    // Prune keeps the newest `keep` entries (negative counts as 0) and returns how many lines
    // were removed, the undecodable and over-long ones it drops with them included; the log is
    // rewritten atomically only when an entry is removed. Errors as for
    // List, and "write audit log: " for the rewrite.
    base::Result<int> Prune(const base::Context& ctx, int keep);

  private:
    std::mutex m_mu;
    std::string m_path;
};

// NewAuditStore returns a store on path; it touches no file.
std::shared_ptr<AuditStore> NewAuditStore(const std::string& path);

}  // namespace core
