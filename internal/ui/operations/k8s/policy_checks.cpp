// The NetworkPolicy quick form's checks: a strict CIDR parser and the order of the field checks.
#include "ui/operations/k8s/policy_checks.h"

#include <string>

#include "base/textfmt.h"
#include "ui/common/helpers.h"

namespace ui::operations::k8s {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// decimal reads a decimal number of 1 to maxDigits digits without a leading zero (octal-looking
// texts such as "010" are refused, as they are by the API server); -1 when s is not one.
long decimal(std::string_view s, size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits) return -1;
    if (s.size() > 1 && s[0] == '0') return -1;
    long v = 0;
    for (char c : s) {
        if (!isDigit(c)) return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool isIPv4(std::string_view s) {
    int parts = 0;
    while (true) {
        size_t dot = s.find('.');
        std::string_view part = s.substr(0, dot);
        long v = decimal(part, 3);
        if (v < 0 || v > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return parts == 4;
}

// isIPv6 follows RFC 4291 section 2.2: eight groups of one to four hex digits, one "::" standing
// for one or more zero groups, and optionally the last two groups written as dotted IPv4.
bool isIPv6(std::string_view s) {
    size_t gap = s.find("::");
    if (gap != std::string_view::npos && s.find("::", gap + 1) != std::string_view::npos)
        return false;
    // groups counts the 16-bit groups of one side; false when the side is malformed.
    auto groups = [](std::string_view side, bool mayEndInIPv4, int& count) {
        count = 0;
        if (side.empty()) return true;
        while (true) {
            size_t colon = side.find(':');
            std::string_view g = side.substr(0, colon);
            if (colon == std::string_view::npos && mayEndInIPv4 &&
                g.find('.') != std::string_view::npos) {
                if (!isIPv4(g)) return false;
                count += 2;
                return true;
            }
            if (g.empty() || g.size() > 4) return false;
            for (char c : g)
                if (!isHex(c)) return false;
            ++count;
            if (colon == std::string_view::npos) return true;
            side.remove_prefix(colon + 1);
        }
    };
    int n1 = 0, n2 = 0;
    if (gap == std::string_view::npos) return groups(s, true, n1) && n1 == 8;
    if (!groups(s.substr(0, gap), false, n1) || !groups(s.substr(gap + 2), true, n2)) return false;
    return n1 + n2 <= 7;
}

}  // namespace

base::Status parseCIDR(std::string_view text) {
    const base::Error bad("invalid CIDR address: " + std::string(text));
    size_t slash = text.find('/');
    if (slash == std::string_view::npos) return bad;
    std::string_view addr = text.substr(0, slash);
    long bits = decimal(text.substr(slash + 1), 3);
    long maxBits = -1;
    if (isIPv4(addr))
        maxBits = 32;
    else if (addr.find(':') != std::string_view::npos && isIPv6(addr))
        maxBits = 128;
    if (maxBits < 0 || bits < 0 || bits > maxBits) return bad;
    return base::Status::success();
}

base::Status validatePolicyInputs(std::string_view ingressCIDR, std::string_view egressCIDR,
                                  std::string_view ingressPort, std::string_view egressPort) {
    if (auto s = parseCIDR(base::trimSpace(ingressCIDR)); !s)
        return base::Error::wrap("invalid ingress CIDR: ", s.error());
    if (auto s = parseCIDR(base::trimSpace(egressCIDR)); !s)
        return base::Error::wrap("invalid egress CIDR: ", s.error());
    if (auto s = validatePort(std::string(ingressPort)); !s)
        return base::Error::wrap("invalid ingress port: ", s.error());
    if (auto s = validatePort(std::string(egressPort)); !s)
        return base::Error::wrap("invalid egress port: ", s.error());
    return base::Status::success();
}

}  // namespace ui::operations::k8s
