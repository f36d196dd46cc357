// Exec credential plugins: run the plugin of a kubeconfig user and cache what it prints.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "kubeclient/kubeconfig.h"

namespace kubeclient {

// ExecCredential is what a plugin returned: a token, or a client certificate and key (PEM).
struct ExecCredential {
    std::string token;
    std::string certData;
    std::string keyData;
    std::optional<std::chrono::sys_seconds> expiry;  // seconds: far dates stay in range
};

// execCredential returns the cached credential of the plugin described by cfg's exec section,
// running the plugin (argument list, no shell) when none is cached, the cached one has expired,
// or refresh is set (after a 401). Fails with "exec: executable <cmd> not found" plus the
// install hint, "exec: executable <cmd> failed with exit code N: <stderr>", or a decode error.
base::Result<ExecCredential> execCredential(const base::Context& ctx, const RestConfig& cfg,
                                            bool refresh = false);

// findExecutable returns the path the plugin command runs from: a command with a "/" as given
// (relative to baseDir), else the first match on PATH, then in /usr/local/bin,
// /opt/homebrew/bin and ~/.local/bin, which GUI sessions often lack on PATH.
std::optional<std::string> findExecutable(const std::string& command, const std::string& baseDir);

}  // namespace kubeclient
