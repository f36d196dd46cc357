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

  private:
    QListWidget* m_list;
    RowFn m_row;
    std::vector<Record> m_records;
    std::vector<std::size_t> m_shown;
};

}  // namespace ui
