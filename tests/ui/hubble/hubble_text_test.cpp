// Tests of the Hubble view's limit field and flow rows.
#include "ui/hubble/hubble_text.h"

#include <gtest/gtest.h>

namespace {

// The scan takes the leading integer, after optional blanks and a sign, and ignores the text
// behind it, so "25 flows" gives 25. Text without a leading number gives the default of 100. Zero
// and negative numbers come back as read: nothing is clamped here.
TEST(HubbleText, LimitScan) {
    const struct {
        const char* text;
        std::int64_t want;
    } cases[] = {
        {"", 100},    {"abc", 100},
        {"  25", 25}, {"25 flows", 25},
        {"-5", -5},   {"+7", 7},
        {"0", 0},     {"99999999999999999999", 100},  // beyond 64 bits: no number was read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ui::hubble::hubbleLimit(c.text), c.want);
    }
}

// The mark goes by the exact spelling of the verdict, which is why "dropped" gets ✅. The first
// field of a flow is not part of the row, and an empty summary still leaves its separator, so such
// a row ends in "| ".
TEST(HubbleText, RowsAndVerdictMarks) {
    const struct {
        const char* name;
        kube::HubbleFlow flow;
        const char* row;
    } cases[] = {
        {"dropped",
         {"t", "shop/web", "shop/db", "DROPPED", "tcp:5432", "L7: http"},
         "❌ shop/web → shop/db | tcp:5432 | DROPPED | L7: http"},
        {"dropped in lower case is not marked",
         {"t", "10.0.0.1", "10.0.0.2", "dropped", "udp:53", "DNS: example.com."},
         "✅ 10.0.0.1 → 10.0.0.2 | udp:53 | dropped | DNS: example.com."},
        {"forwarded without summary",
         {"t", "a/b", "c/d", "FORWARDED", "unknown", ""},
         "✅ a/b → c/d | unknown | FORWARDED | "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::hubble::flowRow(c.flow), c.row);
    }
}

}  // namespace
