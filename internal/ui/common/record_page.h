// The frame of the record views that load, filter and export one list (RBAC, Operators), the
// list's start width beside its details, and the load tail they share with Insights.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "ui/common/record_list.h"

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QWidget;

namespace ui {

// RecordPage is a row of a load button, a filter field and "Export JSON" over a splitter with
// the list (single selection, fixed-pitch font for padded columns) and a read-only details box.
// The list starts as wide as a typical row (at most three quarters of the splitter) and the
// details box takes the rest; both keep that share when the window is resized, and the handle
// still moves freely.
struct RecordPage {
    QWidget* page = nullptr;
    QPushButton* load = nullptr;
    QLineEdit* filter = nullptr;
    QPushButton* exportJson = nullptr;
    QListWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;
};

// buildRecordPage builds the frame, sizing the list for typicalRow; objectNames are prefix +
// ".load", ".filter", ".export", ".items", ".details" and ".splitter".
RecordPage buildRecordPage(const QString& prefix, const QString& loadText,
                           const QString& filterPlaceholder, const std::string& typicalRow);

// startListAtRow makes the two-child splitter give its first child, list, the width that shows
// typicalRow whole in the list's font (at most three quarters of the splitter) when it first has
// a width, and the second child the rest; equal stretch factors keep that share on resizes.
void startListAtRow(QSplitter* splitter, const QListWidget* list, const std::string& typicalRow);

struct uiState;

// showRowCount shows "Showing <rows of list> <noun>".
void showRowCount(uiState& ui, const QListWidget* list, const std::string& noun);

// connectExport makes button copy the list's JSON export for resource to the clipboard and show
// text.
void connectExport(uiState& ui, QPushButton* button, QListWidget* list, const std::string& resource,
                   const std::string& text);

// RecordLoad is the end of a record view's load and of its redraw: the kept records, the filter
// read at each redraw and the count shown after both.
template <typename Record>
class RecordLoad final {
  public:
    using Keep = std::function<bool(const Record&)>;

    // keep reads the view's filter and returns the test of one record.
    RecordLoad(uiState& ui, QListWidget* list, typename RecordList<Record>::RowFn row,
               std::function<Keep()> keep, std::string noun)
        : m_ui(ui),
          m_list(list),
          m_records(std::make_unique<RecordList<Record>>(list, std::move(row))),
          m_keep(std::move(keep)),
          m_noun(std::move(noun)) {}

    // loaded keeps the records of a successful load (already in display order) and shows the
    // ones the filter keeps; a failed load (reported by the caller) changes nothing.
    void loaded(std::optional<std::vector<Record>> got) {
        if (!got) return;
        m_records->setRecords(std::move(*got), m_keep());
        showRowCount(m_ui, m_list, m_noun);
    }

    // redraw shows the kept records again through the filter as it is now.
    void redraw() {
        m_records->redraw(m_keep());
        showRowCount(m_ui, m_list, m_noun);
    }

    // onCurrent calls fn with the record of each new current row.
    void onCurrent(std::function<void(const Record&)> fn) { m_records->onCurrent(std::move(fn)); }

  private:
    uiState& m_ui;
    QListWidget* m_list;
    std::unique_ptr<RecordList<Record>> m_records;
    std::function<Keep()> m_keep;
    std::string m_noun;
};

}  // namespace ui
