// File helpers: whole-file reads, the atomic whole-file write, and OS error texts.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/error.h"

namespace base {

// osError returns "<op> <path>: <reason>" for errno err (lower case, Go style); ENOENT is
// ErrorKind::NotFound.
Error osError(std::string_view op, std::string_view path, int err);

// readFile returns the whole file; a missing file fails with ErrorKind::NotFound.
Result<std::string> readFile(const std::string& path);

// writeAll writes all of data to the open descriptor fd, retrying short writes and EINTR; a
// failure is reported as osError("write", path, errno).
Status writeAll(int fd, std::string_view data, const std::string& path);

// writeFileAtomic writes data to a temporary file beside path (created with mode), syncs it
// and renames it over path, so a failure at any step leaves the old file whole.
Status writeFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600);

// fileExists reports whether path names an existing file system entry.
bool fileExists(const std::string& path);

}  // namespace base
