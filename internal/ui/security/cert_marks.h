// Certificate expiry: urgency marks, row texts, the expiry filter and the details text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kube/records.h"

namespace ui::security {

// expiryMark is "🔴" for 7 days or fewer (expired included), "⚠️" for 8 to 30, "✅" beyond.
std::string expiryMark(std::int64_t daysLeft);

// certRowText is "%s %s/%s  — %d days left  (%s)  [%s]" (mark, namespace, name, days, issuer,
// ready), without "%s/" for a certificate that has no namespace.
std::string certRowText(const kube::CertInfo& c);

// certPassesFilter applies the expiry filter's text: "Expiring ≤7 days", "Expiring ≤30 days",
// anything else keeps every certificate.
bool certPassesFilter(const kube::CertInfo& c, const std::string& filterText);

// certDetailsText is the details box text of one certificate.
std::string certDetailsText(const kube::CertInfo& c);

// sortCertsByDaysLeft orders certificates by days left, soonest first.
void sortCertsByDaysLeft(std::vector<kube::CertInfo>& certs);

}  // namespace ui::security
