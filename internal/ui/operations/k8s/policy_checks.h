// The input checks of the NetworkPolicy quick form: a strict CIDR parser and the field checks.
#pragma once

#include <string_view>

#include "base/error.h"

namespace ui::operations::k8s {

// parseCIDR accepts exactly an address in dotted IPv4 (four decimal octets without leading
// zeros) or RFC 4291 IPv6 text (an embedded IPv4 tail allowed, no zone), "/" and a decimal prefix
// length without leading zeros of at most 32 or 128; host bits may be set. Fails with
// "invalid CIDR address: " and the text.
base::Status parseCIDR(std::string_view text);

// validatePolicyInputs checks, in this order and stopping at the first failure, the trimmed
// ingress CIDR, egress CIDR, ingress port and egress port. Fails with "invalid ingress CIDR: ",
// "invalid egress CIDR: ", "invalid ingress port: " or "invalid egress port: " and the cause.
base::Status validatePolicyInputs(std::string_view ingressCIDR, std::string_view egressCIDR,
                                  std::string_view ingressPort, std::string_view egressPort);

}  // namespace ui::operations::k8s
