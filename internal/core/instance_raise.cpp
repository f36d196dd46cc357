// The request a second start sends to the running instance's window.
#include "core/instance_raise.h"

#include <string_view>

#include "base/pathutil.h"
#include "core/config.h"

namespace core {
namespace {

// The one message that is heard; anything else on the socket is noise.
constexpr std::string_view kRaiseMessage = "tavelund: raise window\n";

std::string socketPath(const std::string& configDir) {
    return base::joinPath({configDir, kInstanceSocketName});
}

}  // namespace

base::Result<base::LocalMessageSocket> listenForRaise(const std::string& configDir) {
    return base::LocalMessageSocket::bind(socketPath(configDir));
}

bool raiseRequested(base::LocalMessageSocket& socket) {
    return socket.receive(kRaiseMessage) > 0;
}

base::Status askToRaise(const std::string& configDir) {
    return base::sendLocalMessage(socketPath(configDir), kRaiseMessage);
}

}  // namespace core
