// Plugin action arguments typed as key=value lines.
#pragma once

#include <string>

#include "plugins/registry.h"

namespace ui::plugins {

// parsePluginArgs reads one key=value per line: lines trimmed, blank lines and lines without
// "=" dropped, key and value trimmed, split at the first "=", a later key replacing an earlier.
::plugins::Args parsePluginArgs(const std::string& text);

}  // namespace ui::plugins
