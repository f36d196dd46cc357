// AuditMatcher: an AuditFilter prepared once for testing many entries without allocating.
#pragma once

#include <string>
#include <string_view>

#include "core/audit_store.h"

namespace core {

// AuditMatcher applies the filter's tests in order: outcome (equal under simple Unicode case
// folding), then action, cluster id and target (substring of the lower-case forms).
class AuditMatcher final {
  public:
    explicit AuditMatcher(const AuditFilter& filter);

    // matchesAll reports whether the filter is empty, so every entry passes.
    bool matchesAll() const { return m_all; }
    bool operator()(const AuditEntryView& entry) const;

  private:
    // Needle is one substring test, lower-cased in advance.
    struct Needle {
        bool active = false;
        bool ascii = true;  // the needle has no byte above 0x7f
        std::string lower;  // lower-case form of the needle
    };
    static Needle makeNeedle(std::string_view text);
    static bool contains(std::string_view haystack, const Needle& needle);

    bool m_all = true;
    bool m_outcomeActive = false;
    std::string m_outcome;
    Needle m_action;
    Needle m_cluster;
    Needle m_target;
};

}  // namespace core
