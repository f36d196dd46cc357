// Running a command in a container through the pod's "exec" subresource over WebSocket.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "kubeclient/rest.h"

namespace kubeclient {

// ExecOutput is what the command wrote and how it ended. exitError is set when the command
// failed ("command terminated with exit code 2", exitCode 2) or the server reported another
// failure on the status channel.
struct ExecOutput {
    std::string stdoutText;
    std::string stderrText;
    std::optional<base::Error> exitError;
    int exitCode = 0;
    // cut is set when the output passed execOutputLimit: the texts hold what came up to it, the
    // connection was closed there, and the command's end is not known.
    std::optional<base::Error> cut;
};

// execOutputLimit is how much standard output and standard error together one command may send
// (16 MiB): the whole output is held for the window. setExecOutputLimit replaces it (tests lower
// it).
std::size_t execOutputLimit();
void setExecOutputLimit(std::size_t bytes);

// exec runs command in container ("" = the pod's default container) of pod ns/pod, with no
// stdin and no terminal, speaking v5.channel.k8s.io (else v4). Fails before any request on an
// empty or invalid pod name, with the server's Status error when it refuses the upgrade, or
// with the connection's error; a cancelled ctx closes the connection at once. Of a command whose
// output passes execOutputLimit the output up to the limit is returned with cut set to "exec in
// <ns>/<pod>: output from <server> passed <limit>", and the connection is closed.
base::Result<ExecOutput> exec(const Client& client, const base::Context& ctx, const std::string& ns,
                              const std::string& pod, const std::string& container,
                              const std::vector<std::string>& command);

}  // namespace kubeclient
