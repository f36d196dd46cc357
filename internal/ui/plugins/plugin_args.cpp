// Plugin action arguments typed as key=value lines.
#include "ui/plugins/plugin_args.h"

#include <string_view>

#include "base/textfmt.h"

namespace ui::plugins {

::plugins::Args parsePluginArgs(const std::string& text) {
    ::plugins::Args args;
    std::string_view rest = text;
    while (true) {
        const size_t nl = rest.find('\n');
        // On the last line nl is npos, and substr then takes all that remains, so text without a
        // final newline loses nothing.
        const std::string_view line = base::trimSpace(rest.substr(0, nl));
        if (const size_t eq = line.find('='); !line.empty() && eq != std::string_view::npos)
            args[std::string(base::trimSpace(line.substr(0, eq)))] =
                std::string(base::trimSpace(line.substr(eq + 1)));
        // This must come before remove_prefix: npos + 1 wraps to 0, and the loop would read the
        // last line forever.
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return args;
}

}  // namespace ui::plugins
