// A second start on a configuration directory asks the running instance to show its window,
// over a socket in that directory (private to its user), so a start from a launcher, where no
// one reads standard error, is not lost.
#pragma once

#include <string>

#include "base/error.h"
#include "base/local_messages.h"

namespace core {

// listenForRaise binds the instance socket of configDir for the window of the App that holds
// the directory's instance lock. Fails with the socket's error; the window then simply hears
// nothing.
base::Result<base::LocalMessageSocket> listenForRaise(const std::string& configDir);

// raiseRequested takes what waits on the socket and reports whether a second start asked for
// the window; anything else sent there is dropped.
bool raiseRequested(base::LocalMessageSocket& socket);

// askToRaise tells the instance running on configDir to show its window. Fails with
// "send <path>: " and the cause when none listens.
base::Status askToRaise(const std::string& configDir);

}  // namespace core
