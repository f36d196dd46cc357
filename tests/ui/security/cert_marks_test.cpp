// Certificate expiry marks, rows and the expiry filter.
#include "ui/security/cert_marks.h"

#include <gtest/gtest.h>

namespace {

// Checks the certificate helpers as plain functions, with no window or cluster. A table of day
// counts fixes the mark and the two expiry filters at their edges, then fixed certificates check
// the row text, the details text and the ascending sort by days left.
TEST(CertMarks, MarkAndFilterByDaysLeft) {
    const struct {
        std::int64_t days;
        const char* mark;
        bool within7, within30;
    } cases[] = {
        {7, "🔴", true, true},    {8, "⚠️", false, true}, {30, "⚠️", false, true},
        {31, "✅", false, false}, {-3, "🔴", true, true},      {0, "🔴", true, true},  // 0: missing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        kube::CertInfo cert{"web", "prod", "le", "", c.days, "Ready"};
        EXPECT_EQ(ui::security::expiryMark(c.days), c.mark);
        EXPECT_EQ(ui::security::certPassesFilter(cert, "Expiring ≤7 days"), c.within7);
        EXPECT_EQ(ui::security::certPassesFilter(cert, "Expiring ≤30 days"), c.within30);
        EXPECT_TRUE(ui::security::certPassesFilter(cert, "All"));
    }
}

TEST(CertMarks, RowAndDetailsTexts) {
    kube::CertInfo withNs{"web", "prod", "letsencrypt", "2030-01-01T00:00:00Z", 40, "Ready"};
    kube::CertInfo noNs{"root", "", "self", "", 0, ""};
    EXPECT_EQ(ui::security::certRowText(withNs),
              "✅ prod/web  — 40 days left  (letsencrypt)  [Ready]");
    // With no namespace the row drops the "prod/" part, while an empty ready text still leaves its
    // brackets.
    EXPECT_EQ(ui::security::certRowText(noNs), "🔴 root  — 0 days left  (self)  []");
    EXPECT_EQ(ui::security::certDetailsText(withNs),
              "Name: web\nNamespace: prod\nIssuer: letsencrypt\nNotAfter: 2030-01-01T00:00:00Z\n"
              "DaysLeft: 40\nReady: Ready");
    // The input order is 40, 0, -2, so the sort must reverse it; with three entries, checking both
    // ends also fixes the middle one.
    std::vector<kube::CertInfo> certs = {withNs, noNs, {"b", "x", "", "", -2, ""}};
    ui::security::sortCertsByDaysLeft(certs);
    EXPECT_EQ(certs[0].DaysLeft, -2);
    EXPECT_EQ(certs[2].DaysLeft, 40);
}

}  // namespace
