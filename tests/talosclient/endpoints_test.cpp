// Dial targets from talosconfig endpoints.
#include "talosclient/endpoints.h"

#include <gtest/gtest.h>

namespace talosclient {
namespace {

TEST(EndpointTarget, AddsPortsAndReducesUrls) {
    const struct {
        const char* name;
        std::string endpoint, target;
    } cases[] = {
        {"ipv4 without port", "10.0.0.1", "10.0.0.1:50000"},
        {"ipv4 with port", "10.0.0.1:50001", "10.0.0.1:50001"},
        {"host name", "cp.example.com", "cp.example.com:50000"},
        {"blanks around", "  10.0.0.1 ", "10.0.0.1:50000"},
        {"bare ipv6", "fd00::1", "[fd00::1]:50000"},
        {"bracketed ipv6", "[fd00::1]", "[fd00::1]:50000"},
        {"bracketed ipv6 with port", "[fd00::1]:6000", "[fd00::1]:6000"},
        {"https url without port", "https://cp.example.com", "cp.example.com:443"},
        {"https url with port and path", "https://cp.example.com:8443/x?y", "cp.example.com:8443"},
        {"other scheme without port", "tcp://10.0.0.1", "10.0.0.1:50000"},
        {"url with ipv6 and port", "https://[fd00::2]:50000", "[fd00::2]:50000"},
        {"url with user info", "https://u:p@h:1", "h:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = endpointTarget(c.endpoint);
        ASSERT_TRUE(target.ok()) << target.error().text();
        EXPECT_EQ(*target, c.target);
    }
}

TEST(EndpointHost, DropsPortAndBrackets) {
    const struct {
        const char* name;
        std::string endpoint, host;
    } cases[] = {
        {"ipv4 with port", "10.0.0.1:50000", "10.0.0.1"},
        {"ipv4 alone", " 10.0.0.1 ", "10.0.0.1"},
        {"bracketed ipv6 with port", "[fd00::1]:50000", "fd00::1"},
        {"bracketed ipv6", "[fd00::1]", "fd00::1"},
        {"bare ipv6", "fd00::1", "fd00::1"},
        {"url", "https://cp.example.com:8443/x", "cp.example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = endpointHost(c.endpoint);
        ASSERT_TRUE(host.ok()) << host.error().text();
        EXPECT_EQ(*host, c.host);
    }
    EXPECT_FALSE(endpointHost("h:99999").ok());
}

TEST(EndpointTarget, RejectsBadEndpoints) {
    for (const char* endpoint :
         {"", "  ", "host:port", "host:", "[fd00::1", "[fd00::1]x", "h:99999", "https://"}) {
        SCOPED_TRACE(endpoint);
        auto target = endpointTarget(endpoint);
        ASSERT_FALSE(target.ok());
        EXPECT_EQ(target.error().text().rfind("invalid talos endpoint ", 0), 0u);
    }
}

}  // namespace
}  // namespace talosclient
