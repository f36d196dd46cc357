// The Hubble view's flow rows and its limit field.
#pragma once

#include <cstdint>
#include <string>

#include "kube/records.h"

namespace ui::hubble {

// kDefaultFlowLimit is the limit used when the limit field holds no number.
inline constexpr std::int64_t kDefaultFlowLimit = 100;

// hubbleLimit reads the limit field as "%d" does (leading blanks skipped, a sign, the digits,
// the rest ignored); kDefaultFlowLimit when no number can be read. Zero and negative numbers are
// passed on as read.
std::int64_t hubbleLimit(const std::string& text);

// flowMark is "❌" for the verdict "DROPPED" exactly and "✅" for any other.
std::string flowMark(const std::string& verdict);

// flowRow is "%s %s → %s | %s | %s | %s": mark, source, destination, protocol, verdict, summary.
std::string flowRow(const kube::HubbleFlow& flow);

}  // namespace ui::hubble
