// Order, marks, filters, rows and details of the Insights view's findings and scheduling issues.
#include "ui/insights/insights_text.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/textfmt.h"

namespace ui::insights {

namespace {

// severityShown: "All" shows everything, another filter text shows the severity it names.
bool severityShown(const std::string& severity, const std::string& filterText) {
    // Only the filter text is lower-cased, so the severity must already be in lower case: the
    // choice "Critical" matches "critical". A severity that no filter names appears only under
    // "All".
    return filterText == "All" || base::toLower(filterText) == severity;
}

}  // namespace

int insightRank(const std::string& severity) {
    if (severity == "warning") return 1;
    if (severity == "info") return 2;
    return 0;
}

std::string insightMark(const std::string& severity) {
    if (severity == "critical") return "🔴";
    if (severity == "warning") return "⚠️";
    return "ℹ️";
}

void sortInsights(std::vector<kube::ResourceInsight>& findings) {
    // The stable sort leaves findings that tie on both rank and name in the order they came in.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const kube::ResourceInsight& a, const kube::ResourceInsight& b) {
                         int ra = insightRank(a.Severity), rb = insightRank(b.Severity);
                         // Rank decides before the name does, so a critical "zeta" comes ahead of
                         // a warning "alpha".
                         if (ra != rb) return ra < rb;
                         return a.Name < b.Name;
                     });
}

bool insightShown(const kube::ResourceInsight& finding, const std::string& filterText) {
    return severityShown(finding.Severity, filterText);
}

std::string insightRow(const kube::ResourceInsight& f) {
    // A severity outside the known three, say "error", reads "ℹ️ [ERROR]" here although its rank
    // of 0 sorts it among the critical ones.
    return fmt::format("{} [{}] {}/{}: {}", insightMark(f.Severity), base::toUpper(f.Severity),
                       f.Namespace, f.Name, f.Message);
}

std::string insightDetails(const kube::ResourceInsight& f) {
    return fmt::format("Kind: {}\nName: {}\nNamespace: {}\nSeverity: {}\nMessage: {}", f.Kind,
                       f.Name, f.Namespace, f.Severity, f.Message);
}

std::string schedulingSeverity(const std::string& issueType) {
    return issueType == "resources" ? "critical" : "warning";
}

void sortSchedulingIssues(std::vector<kube::SchedulingIssue>& issues) {
    std::stable_sort(issues.begin(), issues.end(),
                     [](const kube::SchedulingIssue& a, const kube::SchedulingIssue& b) {
                         // An issue carries no severity in these calls, so its type is turned into
                         // one first: "resources" gives "critical" and rank 0, any other type
                         // gives "warning" and rank 1.
                         int ra = insightRank(schedulingSeverity(a.IssueType));
                         int rb = insightRank(schedulingSeverity(b.IssueType));
                         if (ra != rb) return ra < rb;
                         return a.PodName < b.PodName;
                     });
}

bool schedulingShown(const kube::SchedulingIssue& issue, const std::string& filterText) {
    // The derived severity is "critical" or "warning", so the filter "Info" would match no issue.
    return severityShown(schedulingSeverity(issue.IssueType), filterText);
}

std::string schedulingRow(const kube::SchedulingIssue& i) {
    // Derived once so that the mark and the bracketed label agree: the type "resources" starts the
    // row with "🔴 [CRITICAL]".
    std::string severity = schedulingSeverity(i.IssueType);
    return fmt::format("{} [{}] {}/{} — {}: {}", insightMark(severity), base::toUpper(severity),
                       i.Namespace, i.PodName, i.IssueType, i.Message);
}

std::string schedulingDetails(const kube::SchedulingIssue& i) {
    return fmt::format("Pod: {}\nNamespace: {}\nType: {}\nMessage: {}\nSuggested Fix: {}",
                       i.PodName, i.Namespace, i.IssueType, i.Message, i.SuggestedFix);
}

}  // namespace ui::insights
