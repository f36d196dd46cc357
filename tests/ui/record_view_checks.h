// Checks shared by the tests of the record views (RBAC, Operators, Insights, Hubble): audit
// entries, list rows and the clipboard JSON.
#pragma once

#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QListWidget>

#include <boost/json.hpp>

#include "ui/audit_entries.h"
#include "ui/ui_harness.h"

namespace uitest {

// auditOutcomes are the audit log's entries without their messages.
inline std::vector<AuditRow> auditOutcomes(const Harness& h) {
    auto rows = auditRows(h);
    for (auto& r : rows) r.message.clear();
    return rows;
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
