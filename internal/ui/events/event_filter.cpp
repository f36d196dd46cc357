// The type filter of the Events view.
#include "ui/events/event_filter.h"

namespace ui::events {

bool eventTypeMatches(const std::string& line, const std::string& filter) {
    if (filter != "Warning" && filter != "Normal") return true;
    // The type is the line's first word: a message that only mentions it does not count.
    return line.substr(0, line.find(' ')) == filter;
}

}  // namespace ui::events
