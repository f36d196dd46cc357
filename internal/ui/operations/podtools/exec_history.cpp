// The command history of the Pod Tools exec box.
#include "ui/operations/podtools/exec_history.h"

#include <cctype>

namespace ui::operations::podtools {

void ExecHistory::record(const std::string& command) {
    // Only the newest entry is compared, so a, b, a stays three entries.
    if (m_entries.empty() || m_entries.back() != command) {
        m_entries.push_back(command);
        if (m_entries.size() > kLimit) m_entries.erase(m_entries.begin());
    }
    // Outside the condition, so a repeated command also ends a walk and the next prev returns the
    // newest entry.
    m_pos = m_entries.size();
}

std::optional<std::string> ExecHistory::prev() {
    if (m_entries.empty()) return std::nullopt;
    if (m_pos > 0) --m_pos;
    return m_entries[m_pos];
}

std::optional<std::string> ExecHistory::next() {
    if (m_entries.empty()) return std::nullopt;
    // Written as an addition because size() - 1 would be the wrong form for unsigned values once
    // the list is empty.
    if (m_pos + 1 < m_entries.size()) {
        ++m_pos;
        return m_entries[m_pos];
    }
    m_pos = m_entries.size();
    return std::string();
}

std::vector<std::string> splitCommand(const std::string& command) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : command) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!cur.empty()) out.push_back(std::move(cur));
            // A moved-from string has no specified content, so it is emptied explicitly.
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

}  // namespace ui::operations::podtools
