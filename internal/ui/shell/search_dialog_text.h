// The message of the global search dialog over a search's outcome.
#pragma once

#include <string>

#include "kube/records.h"

namespace ui::shell {

// searchMessage returns "No results found", "Found %d results" or, when the search found more
// than it shows, "Found 2,214 results, showing the first 200"; then one line per error saying
// which kinds could not be read ("Could not read Pod, Service: <error>"), the first five of
// them.
std::string searchMessage(const kube::SearchOutcome& outcome);

}  // namespace ui::shell
