// Resource address parsing shared by the facade and the Kubernetes services.
#include "kube/address.h"

#include "base/textfmt.h"

namespace kube {

// Cuts resource addresses at their colons. parseKind trims the parts that splitAddress returns,
// while parseResourceAndNamespace makes its own cut at the first colon. An address without a colon
// is all type, with an empty namespace.
std::pair<std::string, std::string> splitAddress(const std::string& address) {
    const auto first = address.find(':');
    if (first == std::string::npos) return {address, ""};
    const auto second = address.find(':', first + 1);
    // For "pods:dev:x" first is 4 and second is 8, so the length is 3 and gives "dev"; npos takes
    // the rest of the text.
    const auto nsLen = second == std::string::npos ? std::string::npos : second - first - 1;
    return {address.substr(0, first), address.substr(first + 1, nsLen)};
}

std::pair<std::string, std::string> parseKind(const std::string& address) {
    auto [type, ns] = splitAddress(address);
    return {std::string(base::trimSpace(type)), std::string(base::trimSpace(ns))};
}

std::pair<std::string, std::string> parseResourceAndNamespace(const std::string& address) {
    const auto first = address.find(':');
    if (first == std::string::npos) return {address, ""};
    return {address.substr(0, first), address.substr(first + 1)};
}

}  // namespace kube
