// The text of OpenSSL's last failure, for error messages.
#pragma once

#include <string>
#include <string_view>

namespace base {

// opensslError returns the text of the oldest failure on this thread's OpenSSL error queue, or
// fallback when the queue is empty, and empties the queue.
std::string opensslError(std::string_view fallback = "unknown error");

}  // namespace base
