// Audit aggregates: counts by outcome, action, cluster and target, and counts per hour or day.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/audit_store.h"

namespace core {

// AuditSummary: the number of entries counted and the counts by each field's exact text;
// WindowSize is the limit the caller asked for.
struct AuditSummary {
    int64_t Total = 0;
    std::map<std::string, int64_t> ByOutcome;
    std::map<std::string, int64_t> ByAction;
    std::map<std::string, int64_t> ByCluster;
    std::map<std::string, int64_t> ByTarget;
    int WindowSize = 0;
};

// AuditTrend: entries per bucket label ("2024-05-01 13:00" for hours, "2024-05-01" for days,
// UTC), for entries whose timestamp parses; WindowSize is the limit the caller asked for.
struct AuditTrend {
    std::string Bucket;
    int64_t Total = 0;
    std::map<std::string, int64_t> Series;
    int WindowSize = 0;
};

// AuditCounter counts texts; runs of one text (the log's usual shape) skip the hash lookup.
class AuditCounter final {
  public:
    void add(std::string_view key);
    // repeatLast counts the text of the last add once more; only after an add.
    void repeatLast() { ++*m_last; }
    std::map<std::string, int64_t> take();

  private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, int64_t, Hash, std::equal_to<>> m_counts;
    int64_t* m_last = nullptr;
    std::string_view m_lastKey;
};

// AuditSummaryBuilder adds entries one at a time, keeping none of them.
class AuditSummaryBuilder final {
  public:
    explicit AuditSummaryBuilder(int windowSize) : m_windowSize(windowSize) {}
    void add(const AuditEntryView& e);
    AuditSummary take();

  private:
    int m_windowSize;
    int64_t m_total = 0;
    AuditCounter m_outcome, m_action, m_cluster, m_target;
};

// AuditTrendBuilder adds entries one at a time, keeping none of them. The bucket is "hour"
// only for exactly "hour", else "day".
class AuditTrendBuilder final {
  public:
    AuditTrendBuilder(int windowSize, std::string_view bucket);
    void add(const AuditEntryView& e);
    AuditTrend take();

  private:
    int m_windowSize;
    bool m_hour;
    int64_t m_total = 0;
    int64_t m_lastStart = INT64_MIN;  // start of the last entry's bucket, in seconds
    AuditCounter m_series;
};

// BuildAuditSummary counts the entries; WindowSize is windowSize as given.
AuditSummary BuildAuditSummary(const std::vector<AuditEntry>& entries, int windowSize);

// BuildAuditTrend counts the entries with a parsable RFC 3339 timestamp per UTC hour or day.
AuditTrend BuildAuditTrend(const std::vector<AuditEntry>& entries, int windowSize,
                           const std::string& bucket);

}  // namespace core
