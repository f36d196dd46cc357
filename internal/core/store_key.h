// The store key of "clusters.json": 32 random bytes kept as hex in "store.key" beside it.
#pragma once

#include <string>

#include "base/error.h"

namespace core {

// storeKeyFileName is the key file's name inside the configuration directory.
inline constexpr const char* storeKeyFileName = "store.key";

// loadStoreKey returns the 32 raw key bytes from dir/"store.key" (64 hex characters, an optional
// final newline). With createIfMissing a missing file is first created (mode 0600) from the
// system's random source; an existing file is never replaced. Fails with "store key: " and the
// cause: a missing file (ErrorKind::NotFound unless created), a file of the wrong form, a failed
// read, write or random source.
base::Result<std::string> loadStoreKey(const std::string& dir, bool createIfMissing);

}  // namespace core
