// Turning gRPC call statuses into the system's error values.
#include "talosclient/status.h"

#include <fmt/format.h>

namespace talosclient {

std::string statusCodeName(grpc::StatusCode code) {
    switch (code) {
        case grpc::StatusCode::OK:
            return "OK";
        case grpc::StatusCode::CANCELLED:
            return "Canceled";
        case grpc::StatusCode::UNKNOWN:
            return "Unknown";
        case grpc::StatusCode::INVALID_ARGUMENT:
            return "InvalidArgument";
        case grpc::StatusCode::DEADLINE_EXCEEDED:
            return "DeadlineExceeded";
        case grpc::StatusCode::NOT_FOUND:
            return "NotFound";
        case grpc::StatusCode::ALREADY_EXISTS:
            return "AlreadyExists";
        case grpc::StatusCode::PERMISSION_DENIED:
            return "PermissionDenied";
        case grpc::StatusCode::RESOURCE_EXHAUSTED:
            return "ResourceExhausted";
        case grpc::StatusCode::FAILED_PRECONDITION:
            return "FailedPrecondition";
        case grpc::StatusCode::ABORTED:
            return "Aborted";
        case grpc::StatusCode::OUT_OF_RANGE:
            return "OutOfRange";
        case grpc::StatusCode::UNIMPLEMENTED:
            return "Unimplemented";
        case grpc::StatusCode::INTERNAL:
            return "Internal";
        case grpc::StatusCode::UNAVAILABLE:
            return "Unavailable";
        case grpc::StatusCode::DATA_LOSS:
            return "DataLoss";
        case grpc::StatusCode::UNAUTHENTICATED:
            return "Unauthenticated";
        default:
            return fmt::format("Code({})", static_cast<int>(code));
    }
}

base::Error statusError(const grpc::Status& status) {
    base::ErrorKind kind = base::ErrorKind::Other;
    switch (status.error_code()) {
        case grpc::StatusCode::NOT_FOUND:
            kind = base::ErrorKind::NotFound;
            break;
        case grpc::StatusCode::ALREADY_EXISTS:
            kind = base::ErrorKind::AlreadyExists;
            break;
        case grpc::StatusCode::PERMISSION_DENIED:
            kind = base::ErrorKind::Forbidden;
            break;
        case grpc::StatusCode::UNAUTHENTICATED:
            kind = base::ErrorKind::Unauthorized;
            break;
        case grpc::StatusCode::INVALID_ARGUMENT:
            kind = base::ErrorKind::Invalid;
            break;
        case grpc::StatusCode::UNAVAILABLE:
            kind = base::ErrorKind::Unavailable;
            break;
        case grpc::StatusCode::CANCELLED:
            kind = base::ErrorKind::Canceled;
            break;
        case grpc::StatusCode::DEADLINE_EXCEEDED:
            kind = base::ErrorKind::DeadlineExceeded;
            break;
        case grpc::StatusCode::UNIMPLEMENTED:
            kind = base::ErrorKind::Unimplemented;
            break;
        default:
            break;
    }
    return base::Error(fmt::format("rpc error: code = {} desc = {}",
                                   statusCodeName(status.error_code()), status.error_message()),
                       kind);
}

}  // namespace talosclient
