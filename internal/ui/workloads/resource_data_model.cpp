// The data editor's value model.
#include "ui/workloads/resource_data_model.h"

#include "base/textfmt.h"
#include "base/utf8.h"

namespace ui::workloads {

bool isBinaryValue(std::string_view value) {
    for (size_t i = 0; i < value.size();) {
        auto [cp, n] = base::decodeRune(value, i);
        // The scan stops at the first sequence that does not decode, so an empty value, which has
        // none, counts as text.
        if (cp == base::invalidRune) return true;
        i += n;
    }
    return false;
}

std::string maskValue() {
    // One length for every value: a mask per character would tell each value's length.
    return "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
}

std::string valueCellText(std::string_view value, bool hidden) {
    // This check comes before the mask, so a hidden binary value shows its size: three undecodable
    // bytes give "<binary, 3 bytes>".
    if (isBinaryValue(value)) return "<binary, " + std::to_string(value.size()) + " bytes>";
    if (hidden) return maskValue();
    return std::string(value);
}

const std::string& rowValue(const DataRow& row) {
    return row.edited ? row.text : row.original;
}

void carryOver(std::vector<DataRow>& rows) {
    for (auto& row : rows) {
        if (!row.edited) continue;
        // From here rowValue returns the typed text through original, so redrawing the cell with a
        // mask cannot lose it.
        row.original = row.text;
        row.edited = false;
    }
}

kube::StringMap buildDataMap(const std::vector<DataRow>& rows) {
    kube::StringMap out;
    for (const auto& row : rows) {
        if (!row.key) continue;
        std::string key(base::trimSpace(*row.key));
        if (key.empty()) continue;
        // Rows " a " = 1 and "a" = 2 both trim to "a", and the map ends with 2.
        out.insert_or_assign(std::move(key), rowValue(row));
    }
    return out;
}

}  // namespace ui::workloads
