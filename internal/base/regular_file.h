// Bounded reads of outside files: only regular files, never blocking on open, up to a size limit.
#pragma once

#include <cstddef>
#include <string>

#include <sys/types.h>

#include "base/error.h"

namespace base {

// The limits that fit each kind of outside file.
inline constexpr size_t kConfigFileLimit = 16u << 20;  // kubeconfig, talosconfig, manifests
inline constexpr size_t kSessionFileLimit = 4u << 20;  // the desktop's session file

// openRegularFile opens path with flags (O_CLOEXEC and O_NONBLOCK added; mode for O_CREAT) and
// returns the descriptor, which the caller closes. It refuses what is not a regular file with
// "<path> is not a regular file" (ErrorKind::Invalid), without waiting on it; an open failure
// is osError("open", ...), ENOENT as ErrorKind::NotFound.
Result<int> openRegularFile(const std::string& path, int flags, mode_t mode = 0);

// readRegularFile returns the whole file at path. It refuses what is not a regular file (a
// FIFO, a directory, a device) with "<path> is not a regular file", without waiting on it,
// and a file past maxBytes with "<path> is larger than <limit>" without reading it all. A
// missing file fails as readFile does ("open <path>: no such file or directory", NotFound).
Result<std::string> readRegularFile(const std::string& path, size_t maxBytes);

}  // namespace base
