// Audit aggregates.
#include "core/audit_queries.h"

#include <chrono>

#include <fmt/format.h>

#include "base/timeparse.h"

namespace core {
namespace {

// Counts audit entries by field value and by UTC hour or day. Both builders receive entries one at
// a time through add and hand over their result through take, with the counting itself done by
// AuditCounter, which collects in a hash map and returns a sorted one. The two Build functions run
// that cycle on a fresh builder for entries already in memory.
AuditEntryView viewOf(const AuditEntry& e) {
    return AuditEntryView{e.Timestamp, e.Action, e.ClusterID, e.Target, e.Outcome, e.Message};
}

// Fills from the right, so short values get leading zeros: 7 with width 2 writes '7' and then '0'
// before it. The value must not be negative, and digits beyond the width are dropped.
char* putDigits(char* p, int v, int width) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return p + width;
}

// bucketLabel writes "YYYY-MM-DD" or "YYYY-MM-DD hh:00" for the UTC time t into buf.
std::string_view bucketLabel(std::chrono::sys_seconds t, bool hour, char (&buf)[32]) {
    using namespace std::chrono;
    // Rounding down, not toward zero, keeps times before 1970 on their own day: one second before
    // the epoch is hour 23 of 1969-12-31.
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const int y = static_cast<int>(ymd.year());
    const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
    const int d = static_cast<int>(static_cast<unsigned>(ymd.day()));
    const int h = static_cast<int>(duration_cast<hours>(t - day).count());
    char* p = buf;
    if (y >= 0 && y <= 9999) {
        p = putDigits(p, y, 4);
    } else {
        // Offsets can push year 0 or 9999 across the edge; print as the usual formatters do.
        p = fmt::format_to(p, "{:04}", y);
    }
    *p++ = '-';
    p = putDigits(p, m, 2);
    *p++ = '-';
    p = putDigits(p, d, 2);
    if (hour) {
        *p++ = ' ';
        p = putDigits(p, h, 2);
        *p++ = ':';
        *p++ = '0';
        *p++ = '0';
    }
    return std::string_view(buf, static_cast<size_t>(p - buf));
}

}  // namespace

void AuditCounter::add(std::string_view key) {
    // A run of equal keys skips the hash lookup.
    if (m_last != nullptr && key == m_lastKey) {
        ++*m_last;
        return;
    }
    auto it = m_counts.find(key);
    if (it == m_counts.end()) it = m_counts.emplace(std::string(key), 0).first;
    ++it->second;
    // Nodes of an unordered_map stay put across rehashing, so both pointers stay valid.
    m_last = &it->second;
    // Views the map's own copy of the key, since the caller's text may be gone by the next add.
    m_lastKey = it->first;
}

std::map<std::string, int64_t> AuditCounter::take() {
    std::map<std::string, int64_t> out;
    for (auto& [k, v] : m_counts) out.emplace(k, v);
    m_counts.clear();
    // Clearing the map destroyed the node these two refer to, so they must be reset along with it.
    m_last = nullptr;
    m_lastKey = {};
    return out;
}

void AuditSummaryBuilder::add(const AuditEntryView& e) {
    ++m_total;
    m_outcome.add(e.Outcome);
    m_action.add(e.Action);
    m_cluster.add(e.ClusterID);
    m_target.add(e.Target);
}

AuditSummary AuditSummaryBuilder::take() {
    AuditSummary s;
    s.Total = m_total;
    s.ByOutcome = m_outcome.take();
    s.ByAction = m_action.take();
    s.ByCluster = m_cluster.take();
    s.ByTarget = m_target.take();
    s.WindowSize = m_windowSize;
    return s;
}

// Any bucket other than "hour" is treated as "day", and take reports it that way.
AuditTrendBuilder::AuditTrendBuilder(int windowSize, std::string_view bucket)
    : m_windowSize(windowSize), m_hour(bucket == "hour") {}

void AuditTrendBuilder::add(const AuditEntryView& e) {
    using namespace std::chrono;
    auto t = base::parseRFC3339Seconds(e.Timestamp);
    // An entry whose timestamp does not parse is left out of the total too, so a trend can count
    // fewer entries than a summary of the same input.
    if (!t) return;
    // Start of the bucket in seconds since the epoch: 106200 (05:30 on 2 January 1970) gives
    // 104400 by hour and 86400 by day.
    const int64_t start = m_hour ? floor<hours>(*t).time_since_epoch().count() * 3600
                                 : floor<days>(*t).time_since_epoch().count() * 86400;
    ++m_total;
    // Only the previously counted bucket is remembered, so entries need not be sorted, but
    // neighbours in the same bucket save formatting a label.
    if (start == m_lastStart) {
        m_series.repeatLast();
        return;
    }
    m_lastStart = start;
    char buf[32];
    m_series.add(bucketLabel(*t, m_hour, buf));
}

AuditTrend AuditTrendBuilder::take() {
    AuditTrend tr;
    tr.Bucket = m_hour ? "hour" : "day";
    tr.Total = m_total;
    tr.Series = m_series.take();
    tr.WindowSize = m_windowSize;
    return tr;
}

AuditSummary BuildAuditSummary(const std::vector<AuditEntry>& entries, int windowSize) {
    AuditSummaryBuilder b(windowSize);
    for (const auto& e : entries) b.add(viewOf(e));
    return b.take();
}

AuditTrend BuildAuditTrend(const std::vector<AuditEntry>& entries, int windowSize,
                           const std::string& bucket) {
    AuditTrendBuilder b(windowSize, bucket);
    for (const auto& e : entries) b.add(viewOf(e));
    return b.take();
}

}  // namespace core
