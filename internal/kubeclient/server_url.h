// The API server's address as a kubeconfig gives it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace kubeclient {

// ServerURL is the parsed kubeconfig server address.
struct ServerURL {
    std::string scheme;  // "https" or "http"
    std::string host;    // without brackets for IPv6
    std::string port;
    std::string pathPrefix;  // "" or "/prefix" without a final "/"
    bool hostIsIP = false;

    std::string hostPort() const;    // "host:port", for messages and CONNECT
    std::string hostHeader() const;  // the port left out when it is the scheme's default
};

// parseServerURL reads "https://host:port/prefix"; a missing scheme means https.
base::Result<ServerURL> parseServerURL(std::string_view server);

// isIPAddress reports whether host is an IPv4 or IPv6 address.
bool isIPAddress(const std::string& host);

// validPort reports whether port is a decimal number from 1 to 65535 (leading zeros allowed).
bool validPort(std::string_view port);

}  // namespace kubeclient
