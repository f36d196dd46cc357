// The audit entries of a UI test's audit.log, decoded, for checks on action, target and outcome.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "ui/ui_harness.h"

namespace uitest {

struct AuditRow {
    std::string action, target, outcome;
    std::string message = {};
    bool operator==(const AuditRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const AuditRow& r) {
    return os << r.action << " " << r.target << " " << r.outcome << " " << r.message;
}

inline std::vector<AuditRow> auditRows(const Harness& h) {
    std::vector<AuditRow> out;
    for (const auto& line : h.auditLines()) {
        const auto obj = boost::json::parse(line).as_object();
        auto text = [&](const char* key) {
            auto it = obj.find(key);
            return it != obj.end() && it->value().is_string() ? std::string(it->value().as_string())
                                                              : std::string();
        };
        out.push_back({text("action"), text("target"), text("outcome"), text("message")});
    }
    return out;
}

// auditLinesWith are the raw audit.log lines recording that action.
inline std::vector<std::string> auditLinesWith(const Harness& h, const std::string& action) {
    std::vector<std::string> out;
    for (const auto& l : h.auditLines())
        if (l.find("\"action\":\"" + action + "\"") != std::string::npos) out.push_back(l);
    return out;
}

// auditEntries are the entries as the App lists them (none when the listing fails).
inline std::vector<core::AuditEntry> auditEntries(Harness& h) {
    auto entries = h.app().ListAudit(base::Context::background(), 0);
    return entries ? *entries : std::vector<core::AuditEntry>{};
}

}  // namespace uitest
