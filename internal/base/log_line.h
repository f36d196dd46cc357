// The program's few log lines: one line each on standard error, stamped with the local time.
#pragma once

#include <string>

namespace base {

// logLine writes "YYYY/MM/DD hh:mm:ss <text>" and a line break to standard error, in one write.
void logLine(const std::string& text);

}  // namespace base
