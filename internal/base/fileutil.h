// File helpers: whole-file reads, the atomic whole-file write, directories, and OS error texts.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>
#include <unistd.h>

#include "base/error.h"

namespace base {

// osError returns "<op> <path>: <reason>" for errno err (lower case, Go style); ENOENT is
// ErrorKind::NotFound.
Error osError(std::string_view op, std::string_view path, int err);

// readFd reads fd to its end, or until it holds more than limit bytes, and closes fd. A read
// error is osError("read", path, errno).
Result<std::string> readFd(int fd, const std::string& path, size_t limit);

// readFile returns the whole file; a missing file fails with ErrorKind::NotFound.
Result<std::string> readFile(const std::string& path);

// writeAll writes all of data to the open descriptor fd, retrying short writes and EINTR; a
// failure is reported as osError("write", path, errno).
Status writeAll(int fd, std::string_view data, const std::string& path);

// writeFileAtomic writes data to a temporary file beside path (created with mode), syncs it
// and renames it over path, so a failure at any step leaves the old file whole.
Status writeFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600);

// FileWriter writes the new contents to fd, the open temporary file named tmp.
using FileWriter = std::function<Status(int fd, const std::string& tmp)>;

// writeFileAtomic is the form above whose contents come from write, for contents that are not
// held in memory as a whole; write's error is returned unchanged and the temporary removed.
Status writeFileAtomic(const std::string& path, const FileWriter& write, mode_t mode = 0600);

// makeDirAll creates dir and its missing parents with mode 0700; an existing directory is left
// as it is (also its mode). A non-directory in the way fails with ENOTDIR, as mkdir -p does.
Status makeDirAll(const std::string& dir);

// removeStaleTemporaries removes the temporary files that writeFileAtomic left in dir when the
// process writing them died ("<name>.tmp-XXXXXX", older than this process); other files stay.
// It returns how many it removed.
int removeStaleTemporaries(const std::string& dir);

// removeStaleTemporariesOf is removeStaleTemporaries limited to the temporaries of the one file
// at path, in its directory.
int removeStaleTemporariesOf(const std::string& path);

// LinkCall is the hard-link call linkOrCopy uses (::link; tests pass one that refuses).
using LinkCall = int (*)(const char* from, const char* to);

// linkOrCopy makes backup hold path's current file: a hard link where the file system allows
// it, else a copy written like writeFileAtomic with path's mode. An old backup is replaced.
// Returns false when path does not exist; fails with the copy's read or write error.
Result<bool> linkOrCopy(const std::string& path, const std::string& backup, LinkCall link = ::link);

// moveAside renames the file at path to a free "<path><mark><UTC time>" (mark ".damaged-":
// "session.json.damaged-20261217T075800Z", then "-2", "-3", … when that is taken), so a file
// that cannot be used is kept while its name is free for a new one. Returns the new name, or
// osError("rename", path, errno).
Result<std::string> moveAside(const std::string& path, std::string_view mark);

// pruneMovedAside removes all but the newest `keep` files that moveAside made of path with
// mark (by the time and number in their names), so damaged files do not pile up one per start.
// Directories are left alone. It returns how many it removed.
int pruneMovedAside(const std::string& path, std::string_view mark, size_t keep);

// syncDir makes the entries of dir (new names, renames, removals) durable; errors are ignored.
void syncDir(const std::string& dir);

// sameEntry reports whether a and b name the same directory entry: the same directory
// (symbolic links resolved where it exists) and the same name, whether or not the entry exists.
bool sameEntry(const std::string& a, const std::string& b);

// fileExists reports whether path names an existing file system entry.
bool fileExists(const std::string& path);

}  // namespace base
