// The value model of the config-map and secret data editor: rows that keep their loaded bytes and
// whether the user edited them, masks for hidden secret values, and binary values kept intact.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kube/service.h"

namespace ui::workloads {

// DataRow is one table row. original holds the value's bytes as loaded (or as carried over by a
// Show values toggle); text is the cell's text, which stands for the value only once edited.
struct DataRow {
    std::optional<std::string> key;  // nullopt: the row has no key cell
    std::string original;
    bool edited = false;
    std::string text;
};

// isBinaryValue reports whether the bytes are not valid UTF-8 (a keystore, a DER key).
bool isBinaryValue(std::string_view value);

// maskValue is the mask of a hidden value: eight "•", whatever the value's length.
std::string maskValue();

// valueCellText is what a value cell shows: "<binary, N bytes>" for a binary value, the mask
// when values are hidden, else the value itself.
std::string valueCellText(std::string_view value, bool hidden);

// rowValue is the value a row stands for: the typed text once edited, else the original bytes
// (so a mask, a binary placeholder or a renamed key never loses the stored value).
const std::string& rowValue(const DataRow& row);

// carryOver makes each edited row's text its new original and clears the edited flag, as a
// Show values toggle does before the cells are redrawn under the new display state.
void carryOver(std::vector<DataRow>& rows);

// buildDataMap is the complete new data map: rows top to bottom, rows without a key or with a
// blank (trimmed) key skipped, keys trimmed, a later row with the same key replacing an earlier.
kube::StringMap buildDataMap(const std::vector<DataRow>& rows);

}  // namespace ui::workloads
