// Checks shared by the tests of the record views (RBAC, Operators, Insights, Hubble): audit
// entries, list rows and the clipboard JSON.
#pragma once

#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QListWidget>

#include <boost/json.hpp>

#include "ui_harness.h"

namespace uitest {

struct AuditRow {
    std::string action, target, outcome;
    bool operator==(const AuditRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const AuditRow& r) {
    return os << r.action << " " << r.target << " " << r.outcome;
}

// auditRows decodes the audit log's lines.
inline std::vector<AuditRow> auditRows(const Harness& h) {
    std::vector<AuditRow> out;
    for (const auto& line : h.auditLines()) {
        auto v = boost::json::parse(line).as_object();
        out.push_back({std::string(v.at("action").as_string()),
                       std::string(v.at("target").as_string()),
                       std::string(v.at("outcome").as_string())});
    }
    return out;
}

// rowsOf returns the texts of a list's rows in order.
inline std::vector<std::string> rowsOf(const QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
}

// clipboardRows returns the clipboard JSON's resource and the display texts of its items.
inline std::pair<std::string, std::vector<std::string>> clipboardRows() {
    auto v = boost::json::parse(QApplication::clipboard()->text().toStdString()).as_object();
    std::vector<std::string> shown;
    for (const auto& item : v.at("items").as_array())
        shown.emplace_back(item.as_object().at("display").as_string());
    return {std::string(v.at("resource").as_string()), shown};
}

}  // namespace uitest
