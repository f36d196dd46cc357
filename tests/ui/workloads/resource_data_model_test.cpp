// The data editor's value model: masks, edits, renamed keys and binary values.
#include "ui/workloads/resource_data_model.h"

#include <gtest/gtest.h>

namespace {

// The length is given because the ninth byte is zero: built from the literal alone, the string
// would end after 8 bytes and the 10-byte placeholders below would not match.
const std::string kDer("\x30\x82\x01\x0a\x02\x82\x01\x01\x00\xc3", 10);

TEST(DataEditorCells, ShowMasksAndBinaryPlaceholders) {
    const struct {
        const char* name;
        std::string value;
        bool hidden;
        std::string want;
    } cases[] = {
        // the mask must not tell a value's length
        {"short value gets the fixed mask", "abcd", true, "••••••••"},
        {"long value gets the same mask", "a much longer secret value", true, "••••••••"},
        {"empty value gets the same mask", "", true, "••••••••"},
        {"shown as stored", "h\xc3\xa9llo", false, "h\xc3\xa9llo"},
        {"binary shown as placeholder", kDer, false, "<binary, 10 bytes>"},
        {"binary hidden is still the placeholder", kDer, true, "<binary, 10 bytes>"},
        {"cut-off sequence is binary", "ab\xe2\x82", false, "<binary, 4 bytes>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Being binary outranks the hidden flag, so kDer gives the same placeholder either way,
        // while text is replaced by the fixed mask only when hidden.
        EXPECT_EQ(ui::workloads::valueCellText(c.value, c.hidden), c.want);
    }
    // The bullet is a complete three-byte UTF-8 sequence, so bytes above 0x7f alone do not make a
    // value binary.
    EXPECT_FALSE(ui::workloads::isBinaryValue("plain \xe2\x80\xa2 text"));
    EXPECT_TRUE(ui::workloads::isBinaryValue(kDer));
}

// A row holds the key cell, the stored value, the edited flag and the cell text, in that order.
// The flag alone decides which of the two texts is sent, and the cell's content is never inspected
// for a mask.
TEST(DataEditorMap, SendsStoredValuesUnlessEdited) {
    using ui::workloads::DataRow;
    const struct {
        const char* name;
        std::vector<DataRow> rows;
        kube::StringMap want;
    } cases[] = {
        {"masked untouched cell keeps the stored value",
         {{"user", "admin", false, "•••••"}},
         {{"user", "admin"}}},
        // a typed value that happens to start with a bullet is not a mask
        {"edited cell starting with a bullet is sent as typed",
         {{"user", "admin", true, "•new"}},
         {{"user", "•new"}}},
        {"edited masked cell sends the typed text",
         {{"a", "one", true, "uno"}, {"b", "two", false, "•••"}},
         {{"a", "uno"}, {"b", "two"}}},
        {"renamed key keeps its value",
         {{" login ", "admin", false, "•••••"}},
         {{"login", "admin"}}},
        {"added row sends what was typed", {{"new", "", true, "v"}}, {{"new", "v"}}},
        {"blank key and missing key cell are dropped",
         {{"  ", "x", false, ""}, {std::nullopt, "y", false, ""}},
         {}},
        {"later row with the same key wins",
         {{"k", "first", false, ""}, {"k", "second", false, ""}},
         {{"k", "second"}}},
        {"binary value comes back byte for byte",
         {{"keystore", kDer, false, "<binary, 10 bytes>"}},
         {{"keystore", kDer}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::workloads::buildDataMap(c.rows), c.want);
    }
}

TEST(DataEditorMap, ToggleCarriesEditsOver) {
    std::vector<ui::workloads::DataRow> rows = {{"a", "one", true, "uno"},
                                                {"b", "two", false, "•••"}};
    // The typed text becomes the stored value and the flag is cleared, so the cells can be redrawn
    // as masks without losing the edit: row "a" goes from one/edited to uno/unedited.
    ui::workloads::carryOver(rows);
    EXPECT_FALSE(rows[0].edited);
    EXPECT_EQ(rows[0].original, "uno");
    EXPECT_EQ(ui::workloads::valueCellText(rows[0].original, true), "••••••••");
    // Row "b" was never edited, so its three bullets must not reach the map.
    EXPECT_EQ(ui::workloads::buildDataMap(rows), (kube::StringMap{{"a", "uno"}, {"b", "two"}}));
}

}  // namespace
