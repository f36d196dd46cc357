// Dial targets from talosconfig endpoints: ports, URLs and IPv6 brackets.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace talosclient {

// ApidPort is the port of the Talos API on every node.
inline constexpr int ApidPort = 50000;

// endpointTarget returns the gRPC target "host:port" for an endpoint: an IP, host name,
// "host:port", "[v6]:port", a bare IPv6 address or a URL ("https://h" gets 443, any other
// URL without a port and any other text without one get 50000). IPv6 hosts are bracketed.
// Fails with "invalid talos endpoint %q" for an empty host or a port that is not a number.
base::Result<std::string> endpointTarget(std::string_view endpoint);

// endpointHost returns the host of an endpoint without port and IPv6 brackets, for the "node"
// metadata when an endpoint stands in for the node: Talos refuses a target with a port.
// Fails like endpointTarget.
base::Result<std::string> endpointHost(std::string_view endpoint);

}  // namespace talosclient
