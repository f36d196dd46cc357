// The Audit view's texts: entry lines, summary, trend, and where "Go to View" leads.
#include "ui/audit/audit_text.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include <fmt/format.h>

#include "base/textfmt.h"
#include "ui/common/helpers.h"

namespace ui::audit {
namespace {

bool containsAny(std::string_view key, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view n) { return key.find(n) != std::string_view::npos; });
}

}  // namespace

std::string formatAuditEntries(const std::vector<core::AuditEntry>& entries) {
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (i > 0) out += '\n';
        out += fmt::format("{} | {} | {} | {} | {}", e.Timestamp, e.Outcome, e.Action, e.ClusterID,
                           e.Target);
    }
    return out;
}

std::string topCounts(const std::map<std::string, std::int64_t>& counts) {
    std::vector<std::pair<std::string, std::int64_t>> kv;
    for (const auto& [k, v] : counts)
        if (!k.empty()) kv.emplace_back(k, v);
    std::stable_sort(kv.begin(), kv.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (kv.size() > 10) kv.resize(10);
    std::string out;
    for (size_t i = 0; i < kv.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("{}={}", kv[i].first, kv[i].second);
    }
    return out;
}

std::string formatAuditSummary(const core::AuditSummary& s) {
    return fmt::format("total={} window={}\nby_outcome={}\ntop_actions={}\ntop_clusters={}",
                       s.Total, s.WindowSize, base::formatCounts(s.ByOutcome),
                       topCounts(s.ByAction), topCounts(s.ByCluster));
}

std::string formatAuditTrend(const core::AuditTrend& t) {
    std::string out = fmt::format("bucket={} total={} window={}", t.Bucket, t.Total, t.WindowSize);
    for (const auto& [bucket, count] : t.Series) out += fmt::format("\n{} => {}", bucket, count);
    return out;
}

AuditJump auditJumpFor(const std::string& actionFilter) {
    const std::string key = base::toLower(base::trimSpace(actionFilter));
    if (containsAny(key, {"clusters"})) return AuditJump::Clusters;
    if (containsAny(key, {"workloads", "kube.list", "kube.inventory"})) return AuditJump::Workloads;
    if (containsAny(key, {"security", "rolebinding", "networkpolicy", "role"}))
        return AuditJump::Security;
    if (containsAny(key, {"cluster"}) && containsAny(key, {"node"})) return AuditJump::Cluster;
    if (containsAny(key, {"talos"})) return AuditJump::TalosNodes;
    if (containsAny(key, {"kube.pod", "pod-"})) return AuditJump::PodTools;
    if (containsAny(key, {"kube.apply", "manifest", "editor"})) return AuditJump::ManifestEditor;
    if (containsAny(key, {"plugin"})) return AuditJump::Plugins;
    return AuditJump::None;
}

base::Result<std::int64_t> parseRetainCount(const std::string& text) {
    auto n = parseInt(std::string(base::trimSpace(text)));
    if (!n) return n.error();
    if (*n < 0) return base::Error("negative retain count");
    return *n;
}

}  // namespace ui::audit
