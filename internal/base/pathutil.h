// Lexical path helpers: join and clean with "/", the home directory, and ExpandUserPath.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// cleanPath removes repeated separators and "." elements and resolves ".." against the element
// before it, lexically; an empty path gives ".".
std::string cleanPath(std::string_view path);

// joinPath joins the non-empty elements with "/" and cleans the result.
std::string joinPath(std::initializer_list<std::string_view> elems);

// dirOf returns the text of path before its last "/": "." when there is none, "/" for an entry
// of the root directory. Unlike a cleaning dirname it keeps the text as given.
std::string dirOf(const std::string& path);

// extensionOf returns the text of path from the last "." after its last "/" (".csv" of
// "a.d/pods.csv", "." of "report."), or "" when the last element has none.
std::string extensionOf(const std::string& path);

// homeDir returns the user's home directory ($HOME), or nothing when it is unset or empty.
std::optional<std::string> homeDir();

// ExpandUserPath trims path and replaces a leading "~" or "~/" by the home directory (cleaned);
// any other text comes back trimmed and unchanged.
std::string ExpandUserPath(std::string_view path);

}  // namespace base
