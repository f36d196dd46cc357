// Certificate expiry marks and texts.
#include "ui/security/cert_marks.h"

#include <algorithm>

#include <fmt/format.h>

namespace ui::security {

// Turns a certificate's days left into a mark, a filter decision and a sort order, and its record
// into row and details texts. Everything is computed from the arguments, and the limits of 7 and
// 30 days are the same for marks and filter.
std::string expiryMark(std::int64_t daysLeft) {
    // The smaller limit has to come first, since 5 would also pass the test for 30.
    if (daysLeft <= 7) return "\U0001F534";
    if (daysLeft <= 30) return "\u26A0\uFE0F";
    return "\u2705";
}

std::string certRowText(const kube::CertInfo& c) {
    if (c.Namespace.empty())
        return fmt::format("{} {}  \u2014 {} days left  ({})  [{}]", expiryMark(c.DaysLeft), c.Name,
                           c.DaysLeft, c.Issuer, c.Ready);
    return fmt::format("{} {}/{}  \u2014 {} days left  ({})  [{}]", expiryMark(c.DaysLeft),
                       c.Namespace, c.Name, c.DaysLeft, c.Issuer, c.Ready);
}

bool certPassesFilter(const kube::CertInfo& c, const std::string& filterText) {
    // The text must equal the combo box item exactly; a label changed in one place only falls
    // through and keeps every certificate.
    if (filterText == "Expiring \u22647 days") return c.DaysLeft <= 7;
    if (filterText == "Expiring \u226430 days") return c.DaysLeft <= 30;
    return true;
}

std::string certDetailsText(const kube::CertInfo& c) {
    return fmt::format("Name: {}\nNamespace: {}\nIssuer: {}\nNotAfter: {}\nDaysLeft: {}\nReady: {}",
                       c.Name, c.Namespace, c.Issuer, c.NotAfter, c.DaysLeft, c.Ready);
}

void sortCertsByDaysLeft(std::vector<kube::CertInfo>& certs) {
    // Expired certificates have the lowest numbers and lead: -2, 5, 40. Equal days keep their
    // loaded order.
    std::stable_sort(
        certs.begin(), certs.end(),
        [](const kube::CertInfo& a, const kube::CertInfo& b) { return a.DaysLeft < b.DaysLeft; });
}

}  // namespace ui::security
