// Texts of the global search dialog.
#include "ui/shell/search_dialog_text.h"

#include <string_view>
#include <utility>
#include <vector>

namespace ui::shell {

namespace {

// grouped writes n with a comma between groups of three digits ("2,214").
std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

std::string searchMessage(const kube::SearchOutcome& outcome) {
    std::string text;
    if (outcome.Hits.empty())
        text = "No results found";
    else if (outcome.Found > outcome.Hits.size())
        text = "Found " + grouped(outcome.Found) + " results, showing the first " +
               std::to_string(outcome.Hits.size());
    else
        text = "Found " + std::to_string(outcome.Hits.size()) + " results";
    // Kinds that failed alike (a spent budget cuts them all) share one line.
    std::vector<std::pair<std::string, std::string>> lines;  // error, kinds
    for (const auto& u : outcome.Unread) {
        const std::string what = u.What.empty() ? "all API groups" : u.What;
        auto it = lines.begin();
        while (it != lines.end() && it->first != u.Error) ++it;
        if (it == lines.end())
            lines.emplace_back(u.Error, what);
        else
            it->second += ", " + what;
    }
    // A spent budget cuts every list still running: a few lines say it, the rest are counted.
    constexpr std::size_t kShownLines = 5;
    for (std::size_t i = 0; i < lines.size() && i < kShownLines; ++i)
        text += "\nCould not read " + lines[i].second + ": " + lines[i].first;
    if (lines.size() > kShownLines)
        text += "\n…and " + std::to_string(lines.size() - kShownLines) + " more could not be read";
    return text;
}

}  // namespace ui::shell
