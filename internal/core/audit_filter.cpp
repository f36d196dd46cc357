// Audit filter tests: ASCII fast paths, base::foldCase where non-ASCII text occurs.
#include "core/audit_filter.h"

#include "base/textfmt.h"

namespace core {
namespace {

// Tests whether an audit entry passes a filter. The constructor turns each substring test into a
// needle that is folded and marked as ASCII or not, and the call operator then requires the
// outcome test and every active needle to hold, stopping at the first that fails. ASCII text is
// compared byte by byte, while other text goes through the base folding functions. matchFilter
// prepares a matcher for one entry, so a loop over many entries should keep its own.
bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool asciiEqualFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// asciiContainsFold looks for an already lower-cased ASCII needle, ignoring ASCII case.
bool asciiContainsFold(std::string_view hay, std::string_view low) {
    const size_t n = low.size();
    // Must come before the subtraction below, which is unsigned and would wrap for a needle longer
    // than the text.
    if (n > hay.size()) return false;
    // Needs a non-empty needle, which the call operator ensures by checking active before it calls
    // contains.
    const char first = low[0];
    const char firstUpper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 32) : first;
    // The last start that still leaves room for the needle: 5 bytes of text and a needle of 3 give
    // 2, so starts 0, 1 and 2 are tried.
    const size_t last = hay.size() - n;
    for (size_t i = 0; i <= last; ++i) {
        const char c = hay[i];
        if (c != first && c != firstUpper) continue;
        size_t k = 1;
        while (k < n && asciiLower(hay[i + k]) == low[k]) ++k;
        if (k == n) return true;
    }
    return false;
}

}  // namespace

AuditMatcher::AuditMatcher(const AuditFilter& filter)
    : m_action(makeNeedle(filter.ActionContains)),
      m_cluster(makeNeedle(filter.ClusterContains)),
      m_target(makeNeedle(filter.TargetContains)) {
    m_outcomeActive = !filter.Outcome.empty();
    m_outcome = filter.Outcome;
    m_all = !m_outcomeActive && !m_action.active && !m_cluster.active && !m_target.active;
}

AuditMatcher::Needle AuditMatcher::makeNeedle(std::string_view text) {
    Needle n;
    n.active = !text.empty();
    n.ascii = isAscii(text);
    if (n.ascii) {
        n.lower.resize(text.size());
        for (size_t i = 0; i < text.size(); ++i) n.lower[i] = asciiLower(text[i]);
    } else {
        n.lower = base::foldCase(text);
    }
    return n;
}

bool AuditMatcher::contains(std::string_view haystack, const Needle& needle) {
    if (needle.ascii) {
        if (asciiContainsFold(haystack, needle.lower)) return true;
        // Folding non-ASCII text can yield ASCII letters (the Kelvin sign becomes "k").
        if (isAscii(haystack)) return false;
    }
    // Reached by non-ASCII needles, and by ASCII ones when the byte scan missed but the haystack
    // holds non-ASCII bytes.
    return base::foldCase(haystack).find(needle.lower) != std::string::npos;
}

bool AuditMatcher::operator()(const AuditEntryView& e) const {
    if (m_all) return true;
    if (m_outcomeActive) {
        const bool equal = (isAscii(m_outcome) && isAscii(e.Outcome))
                               ? asciiEqualFold(m_outcome, e.Outcome)
                               : base::equalFold(m_outcome, e.Outcome);
        if (!equal) return false;
    }
    if (m_action.active && !contains(e.Action, m_action)) return false;
    if (m_cluster.active && !contains(e.ClusterID, m_cluster)) return false;
    if (m_target.active && !contains(e.Target, m_target)) return false;
    return true;
}

bool matchFilter(const AuditFilter& filter, const AuditEntry& entry) {
    AuditEntryView v{entry.Timestamp, entry.Action,  entry.ClusterID,
                     entry.Target,    entry.Outcome, entry.Message};
    return AuditMatcher(filter)(v);
}

}  // namespace core
