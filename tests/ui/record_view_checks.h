// Checks shared by the tests of the record views (RBAC, Operators, Insights, Hubble): the
// typed fixture of a record page, audit entries, list rows and the clipboard JSON.
#pragma once

#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "ui/audit_entries.h"
#include "ui/ui_harness.h"

namespace uitest {

// RecordViewTest is a record view's desktop: the shell built after the test set its hooks, the
// cluster "c1" active, the view shown, and its load button, filter (a field or a box), list and
// details box found by object name.
template <typename Filter>
class RecordViewTest : public ::testing::Test {
  protected:
    // open builds the shell, shows the page at the index field page and finds the widgets named
    // prefix + ".items" and ".details" and the load button and filter by their names.
    void open(int ui::uiState::*page, const std::string& prefix, const std::string& loadName,
              const std::string& filterName) {
        ASSERT_TRUE(h.build());
        h.setActiveCluster("c1");
        h.ui().stack->setCurrentIndex(h.ui().*page);
        auto name = [](const std::string& s) { return QString::fromStdString(s); };
        load = h.find<QPushButton>(name(loadName));
        filter = h.find<Filter>(name(filterName));
        list = h.find<QListWidget>(name(prefix + ".items"));
        details = h.find<QPlainTextEdit>(name(prefix + ".details"));
        ASSERT_TRUE(load && filter && list && details);
    }

    Harness h;
    QPushButton* load = nullptr;
    Filter* filter = nullptr;
    QListWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;
};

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
