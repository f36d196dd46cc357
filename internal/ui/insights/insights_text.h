// Order, marks, filters, rows and details of the Insights view's findings and scheduling issues.
#pragma once

#include <string>
#include <vector>

#include "kube/records.h"

namespace ui::insights {

// insightRank is 0 for "critical", 1 for "warning", 2 for "info" and 0 for any other severity,
// so an unknown severity is never hidden below the known ones.
int insightRank(const std::string& severity);

// insightMark is "🔴" for "critical", "⚠️" for "warning" and "ℹ️" for anything else.
std::string insightMark(const std::string& severity);

// sortInsights orders findings by rank, then by name.
void sortInsights(std::vector<kube::ResourceInsight>& findings);

// insightShown reports whether the severity filter text ("All", "Critical", ...) shows the finding.
bool insightShown(const kube::ResourceInsight& finding, const std::string& filterText);

// insightRow is "%s [%s] %s/%s: %s": mark, upper-case severity, namespace, name and message.
std::string insightRow(const kube::ResourceInsight& finding);

// insightDetails is the details pane text of one finding.
std::string insightDetails(const kube::ResourceInsight& finding);

// schedulingSeverity is "critical" for the issue type "resources" and "warning" for any other.
std::string schedulingSeverity(const std::string& issueType);

// sortSchedulingIssues orders issues by the rank of their derived severity, then by pod name.
void sortSchedulingIssues(std::vector<kube::SchedulingIssue>& issues);

// schedulingShown reports whether the severity filter text shows the issue.
bool schedulingShown(const kube::SchedulingIssue& issue, const std::string& filterText);

// schedulingRow is "%s [%s] %s/%s — %s: %s": mark, upper-case derived severity, namespace, pod,
// issue type and message.
std::string schedulingRow(const kube::SchedulingIssue& issue);

// schedulingDetails is the details pane text of one issue.
std::string schedulingDetails(const kube::SchedulingIssue& issue);

}  // namespace ui::insights
