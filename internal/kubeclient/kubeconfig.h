// Connection settings loaded from one kubeconfig file: server, TLS, credentials, proxy.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace kubeclient {

// ExecConfig is a user's exec credential plugin (client.authentication.k8s.io v1 or v1beta1).
struct ExecConfig {
    std::string apiVersion;
    std::string command;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string installHint;
    bool provideClusterInfo = false;
    std::string interactiveMode;
    std::string baseDir;  // directory of the kubeconfig, for a relative command
    // clusterConfig is the cluster's extension "client.authentication.k8s.io/exec", handed to a
    // plugin with provideClusterInfo; null when the cluster has none.
    base::json::value clusterConfig;

    bool operator==(const ExecConfig&) const = default;
};

// RestConfig holds what one kubeconfig context says about reaching its API server.
struct RestConfig {
    std::string host;  // server URL: scheme, host, port and an optional path prefix
    std::string kubeconfigPath;
    std::string contextName;
    std::string nameSpace;  // the context's namespace, may be empty

    // TLS: PEM texts (file contents already read) and the verification settings.
    std::string caData;
    bool insecure = false;
    std::string tlsServerName;
    std::string certData;
    std::string keyData;

    // Credentials.
    std::string bearerToken;
    std::string bearerTokenFile;  // re-read on every request
    std::string username;
    std::string password;
    // exec is the user's plugin; none when a static credential (token, token file, user name or
    // client certificate) is given, as then the plugin never runs.
    std::optional<ExecConfig> exec;

    // Impersonation: the user's as, as-uid, as-groups and as-user-extra (keys sorted).
    std::string impersonateUser;
    std::string impersonateUID;
    std::vector<std::string> impersonateGroups;
    std::vector<std::pair<std::string, std::vector<std::string>>> impersonateExtra;

    std::string proxyURL;
    bool disableCompression = false;
};

// loadKubeconfig reads the file at path (that file alone) and returns the settings of its current
// context. Fails with the file error ("open <path>: no such file or directory"), a parse error,
// or "kubeconfig <path>: ..." naming what is missing (context "x" not found, no server, ...) or
// wrong (a name given twice in one list, impersonation groups without a user, a bad proxy-url).
base::Result<RestConfig> loadKubeconfig(const std::string& path);

// headerSafe reports whether a value from a file or a plugin can go in a header as it is: no
// control byte but the tab, so that it cannot end its header line and add another.
bool headerSafe(std::string_view value);

// restConfigFromKubeconfig builds the settings of the current context of an already parsed
// kubeconfig document; relative file paths resolve against dir. where names the file in errors.
base::Result<RestConfig> restConfigFromKubeconfig(const base::json::value& doc,
                                                  const std::string& dir, const std::string& where);

}  // namespace kubeclient
