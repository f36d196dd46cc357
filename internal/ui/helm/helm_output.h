// Pure readers of helm's standard output: releases, repository names, chart search hits.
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

// HelmRelease is one row of the release list: the release name and helm's word for its state
// ("deployed", "failed", "pending-upgrade", "uninstalling", ...).
struct HelmRelease {
    std::string name;
    std::string status;
    bool operator==(const HelmRelease&) const = default;
};

// parseReleases reads `helm list -o json`: the objects with a string "name" (trimmed, blanks
// dropped) and their "status", sorted by name in byte order; JSON null is no release. Output
// that is not an array of objects gives none.
std::vector<HelmRelease> parseReleases(const std::string& standardOutput);

// releaseRowText is the name, then "  [" status "]" when helm named a state, so the row's name
// is its text before the marker.
std::string releaseRowText(const HelmRelease& r);

// releaseStatusWord is the list colour's word for a helm state: deployed is "Ready", failed
// "Failed", a pending or uninstalling release "Pending", anything else "".
std::string releaseStatusWord(const std::string& status);

// parseRepoNames reads the "name" strings of `helm repo list -o json`, sorted, trimmed, blanks
// dropped; anything but a JSON array (or null) of objects gives none.
std::vector<std::string> parseRepoNames(const std::string& standardOutput);

// parseChartSearch reads `helm search repo -o json`: for each object with a string "name" the
// item "%-40s %s | %s" (name, version, description) and its hit; null counts as an empty array.
// Output that is not an array of objects (or null elements) comes back as its trimmed lines.
ChartSearch parseChartSearch(const std::string& standardOutput);

}  // namespace ui::helm
