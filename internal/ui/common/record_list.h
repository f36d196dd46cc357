// Record views: records are loaded and kept, the list is redrawn from them through a filter, and
// row i always shows kept record shown[i] (a row's text is never parsed back).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ui/common/list_helpers.h"

class QListWidget;

namespace ui {

// connectCurrentRow calls fn with the list's new current row (-1 when there is none).
void connectCurrentRow(QListWidget* list, std::function<void(int row)> fn);

template <typename Record>
class RecordList final {
  public:
    using RowFn = std::function<ListRow(const Record&)>;
    using KeepFn = std::function<bool(const Record&)>;

    RecordList(QListWidget* list, RowFn row) : m_list(list), m_row(std::move(row)) {}

    // setRecords keeps records (already in display order) and redraws through keep.
    void setRecords(std::vector<Record> records, const KeepFn& keep = {}) {
        m_records = std::move(records);
        redraw(keep);
    }

    // redraw rebuilds the list from the kept records that keep accepts, in one batch.
    void redraw(const KeepFn& keep = {}) {
        m_shown.clear();
        std::vector<ListRow> rows;
        for (std::size_t i = 0; i < m_records.size(); ++i) {
            if (keep && !keep(m_records[i])) continue;
            m_shown.push_back(i);
            rows.push_back(m_row(m_records[i]));
        }
        fillList(m_list, rows);
    }

    // at is the record shown in row, or null for a row outside the shown records.
    const Record* at(int row) const {
        if (row < 0 || static_cast<std::size_t>(row) >= m_shown.size()) return nullptr;
        return &m_records[m_shown[static_cast<std::size_t>(row)]];
    }

    // onCurrent calls fn with the record of each new current row. A change to no current row (as
    // after every redraw) calls nothing, so a details pane keeps its text. The RecordList must
    // stay where it is (hold it in a shared_ptr) while the list lives.
    void onCurrent(std::function<void(const Record&)> fn) {
        connectCurrentRow(m_list, [this, fn = std::move(fn)](int row) {
            if (const Record* r = at(row)) fn(*r);
        });
    }

  private:
    QListWidget* m_list;
    RowFn m_row;
    std::vector<Record> m_records;
    std::vector<std::size_t> m_shown;
};

}  // namespace ui
