// The command history of the Pod Tools exec box: the last 50 commands that ran, and a position
// walked by the previous and next buttons.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ui::operations::podtools {

class ExecHistory final {
  public:
    static constexpr size_t kLimit = 50;

    // record adds a command that ran without error, unless it equals the newest entry; the
    // oldest entry goes once there are more than kLimit. The position moves past the newest.
    void record(const std::string& command);

    // prev steps back one entry (staying on the oldest) and returns it; nothing when empty.
    std::optional<std::string> prev();
    // next steps forward and returns that entry, or "" once past the newest; nothing when empty.
    std::optional<std::string> next();

    const std::vector<std::string>& entries() const { return m_entries; }
    size_t position() const { return m_pos; }

  private:
    std::vector<std::string> m_entries;
    size_t m_pos = 0;
};

// splitCommand splits a command at runs of white space; quotes have no meaning.
std::vector<std::string> splitCommand(const std::string& command);

}  // namespace ui::operations::podtools
