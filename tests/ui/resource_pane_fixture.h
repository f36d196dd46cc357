// The fixture of the views built on the shared resource list pane (Workloads, Security): the
// shell on the recording fake whose lists come from a table by type, cluster "c1" active, and
// finders for the pane's widgets.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <functional>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "ui/page_buttons.h"
#include "ui/ui_harness.h"

namespace uitest {

class ResourcePaneTest : public ::testing::Test {
  public:
    // area names the pane's widgets ("workloads.items"), buttonScope holds its buttons and
    // refresh is the view's item loader in uiState.
    ResourcePaneTest(std::string area, std::string buttonScope,
                     std::function<void()> ui::uiState::*refresh,
                     std::map<std::string, kube::NamesAndStatuses> lists)
        : lists(std::move(lists)),
          m_area(std::move(area)),
          m_scope(std::move(buttonScope)),
          m_refresh(refresh) {}

    void SetUp() override {
        h.kube->onListResourcesWithStatus =
            [this](const base::Context&, const std::string&,
                   const std::string& addr) -> base::Result<kube::NamesAndStatuses> {
            auto it = lists.find(addr.substr(0, addr.find(':')));
            if (it == lists.end()) return kube::NamesAndStatuses{};
            return it->second;
        };
        ASSERT_TRUE(h.build());
        h.setActiveCluster("c1");
        items = h.find<QListWidget>(QString::fromStdString(m_area + ".items"));
        types = h.find<QListWidget>(QString::fromStdString(m_area + ".types"));
        ns = h.find<QLineEdit>(QString::fromStdString(m_area + ".namespace"));
        ASSERT_TRUE(items && types && ns);
    }

    // refresh runs the view's item loader.
    void refresh() { (h.ui().*m_refresh)(); }
    // showType makes the type's row current and loads (the row may already be current).
    void showType(const char* type) {
        for (int i = 0; i < types->count(); ++i)
            if (types->item(i)->text() == type) types->setCurrentRow(i);
        refresh();
    }
    // item is the row of the object name (its text may go on with "  " and suffixes).
    QListWidgetItem* item(const std::string& name) {
        for (int i = 0; i < items->count(); ++i) {
            const std::string text = items->item(i)->text().toStdString();
            if (text == name || text.rfind(name + "  ", 0) == 0) return items->item(i);
        }
        return nullptr;
    }
    // button finds a button of the pane, or of another page of the view by its object name.
    QPushButton* button(const QString& text, const char* scope = nullptr) {
        return pageButton(h, scope ? scope : m_scope.c_str(), text);
    }
    void click(const char* text) {
        auto* b = button(text);
        ASSERT_NE(b, nullptr) << text;
        b->click();
    }

    Harness h;
    std::map<std::string, kube::NamesAndStatuses> lists;
    QListWidget* items = nullptr;
    QListWidget* types = nullptr;
    QLineEdit* ns = nullptr;

  private:
    std::string m_area, m_scope;
    std::function<void()> ui::uiState::*m_refresh;
};

}  // namespace uitest
