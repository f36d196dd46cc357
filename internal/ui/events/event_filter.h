// The type filter of the Events view.
#pragma once

#include <string>

namespace ui::events {

// eventTypeMatches reports whether an event line ("%s %s: %s", type first) passes the type
// filter: "Warning" and "Normal" compare the line's type word; any other filter keeps it.
bool eventTypeMatches(const std::string& line, const std::string& filter);

}  // namespace ui::events
