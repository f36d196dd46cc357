// Turning gRPC call statuses into the system's error values.
#pragma once

#include <string>

#include <grpcpp/support/status.h>

#include "base/error.h"

namespace talosclient {

// statusCodeName returns the gRPC code's name as Talos tools print it ("Unavailable").
std::string statusCodeName(grpc::StatusCode code);

// statusError returns "rpc error: code = <name> desc = <message>" with a kind callers branch
// on: NotFound, AlreadyExists, Forbidden (permission denied), Unauthorized, Invalid,
// Unavailable, Canceled, DeadlineExceeded, Unimplemented.
base::Error statusError(const grpc::Status& status);

}  // namespace talosclient
