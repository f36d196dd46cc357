// Pure readers of helm's standard output: release names, repository names, chart search hits.
#pragma once

#include <string>
#include <vector>

namespace ui::helm {

// searchResult is one chart hit of a search: the chart name as helm reports it and its version.
struct searchResult {
    std::string name;
    std::string version;
    bool operator==(const searchResult&) const = default;
};

// ChartSearch is what a search shows: one item per row and the hits behind them (row i is hit i
// while hits are stored; unparsable output gives raw lines and no hits).
struct ChartSearch {
    std::vector<std::string> items;
    std::vector<searchResult> hits;
};

// parseReleaseNames reads `helm list -q`: one name per line, trimmed, blanks dropped, sorted.
std::vector<std::string> parseReleaseNames(const std::string& standardOutput);

// parseRepoNames reads the "name" strings of `helm repo list -o json`, sorted, trimmed, blanks
// dropped; anything but a JSON array (or null) of objects gives none.
std::vector<std::string> parseRepoNames(const std::string& standardOutput);

// parseChartSearch reads `helm search repo -o json`: for each object with a string "name" the
// item "%-40s %s | %s" (name, version, description) and its hit; null counts as an empty array.
// Output that is not an array of objects (or null elements) comes back as its trimmed lines.
ChartSearch parseChartSearch(const std::string& standardOutput);

}  // namespace ui::helm
