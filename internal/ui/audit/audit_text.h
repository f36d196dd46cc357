// The Audit view's texts: entry lines, summary, trend, and where "Go to View" leads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/audit_queries.h"
#include "core/audit_store.h"

namespace ui::audit {

// formatAuditEntries is one "time | outcome | action | cluster | target" line per entry.
std::string formatAuditEntries(const std::vector<core::AuditEntry>& entries);

// topCounts is "key=count, ..." of the ten highest counts with a non-empty key, highest first
// (equal counts by key, so the text is stable).
std::string topCounts(const std::map<std::string, std::int64_t>& counts);

// formatAuditSummary is the four summary lines.
std::string formatAuditSummary(const core::AuditSummary& s);

// formatAuditTrend is the bucket line and one "bucket => count" line per bucket, in time order.
std::string formatAuditTrend(const core::AuditTrend& t);

// AuditJump is the view "Go to View" shows for an action filter.
enum class AuditJump {
    None,
    Clusters,
    Workloads,
    Security,
    Cluster,
    TalosNodes,
    PodTools,
    ManifestEditor,
    Plugins
};

// auditJumpFor decides the view from the action filter text (trimmed, lower-cased here).
AuditJump auditJumpFor(const std::string& actionFilter);

// parseRetainCount reads "Retain Last N": a leading decimal integer, not negative; fails for
// anything else (the view shows "Invalid retain count").
base::Result<std::int64_t> parseRetainCount(const std::string& text);

}  // namespace ui::audit
