// Text formatting helpers for the system's texts: quoting (%q), padding (%-30s), error text (%v).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// quote returns s between double quotes with Go-style backslash escapes (%q).
std::string quote(std::string_view s);

// padRight left-aligns s in width code points (%-30s); a longer text is returned whole.
std::string padRight(std::string_view s, size_t width);

// codePoints counts the UTF-8 code points of s (an invalid byte counts as one).
size_t codePoints(std::string_view s);

// trimSpace removes leading and trailing white space (ASCII and Unicode spaces, as Go does).
std::string_view trimSpace(std::string_view s);

// splitLines cuts text at each "\n" into its lines, the last one after the final "\n" included
// (so "" gives one empty line and "a\n" gives "a" and ""); the views point into text.
std::vector<std::string_view> splitLines(std::string_view text);

// lastLines is the end of text, trimmed, for a one-line status: its last maxLines lines and of
// those at most the last maxChars bytes (whole UTF-8 characters), "…" first when anything was
// left out. A program's output of megabytes becomes its closing words.
std::string lastLines(std::string_view text, size_t maxLines, size_t maxChars);

// toLower lower-cases ASCII letters (for the system's own texts, such as error messages).
std::string toLower(std::string_view s);

// toUpper upper-cases ASCII letters.
std::string toUpper(std::string_view s);

// formatList writes a list of texts as %v does: its elements separated by single blanks inside
// square brackets ("[get list]"; an empty list and a list of one empty text both give "[]").
std::string formatList(const std::vector<std::string>& items);

// join returns parts with sep between each two.
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// foldCase returns s with every code point under Unicode simple case folding (ICU), the form in
// which texts compare ignoring case in every script; an invalid byte stays as it is.
std::string foldCase(std::string_view s);

// containsFold reports whether needle occurs in haystack ignoring case (foldCase).
bool containsFold(std::string_view haystack, std::string_view needle);

// equalFold compares ignoring case (Unicode simple case folding, as Go's strings.EqualFold).
bool equalFold(std::string_view a, std::string_view b);

// formatSize writes a byte count in the largest unit that divides it: "16 MiB", "4 KiB",
// "100 bytes".
std::string formatSize(size_t bytes);

// formatCounts writes a map of counts as %v does: "map[a:1 b:2]", keys in byte order.
std::string formatCounts(const std::map<std::string, std::int64_t>& counts);

}  // namespace base
