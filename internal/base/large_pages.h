// Huge pages for the allocator's large blocks, asked for once when the desktop starts.
//
// The desktop keeps a whole streamed log in one text document, whose buffers the C library grows
// by copying them into fresh memory. Where the system hands out huge pages only on request, every
// 4 KiB of such a copy costs a page fault, and one copy of a 200,000-line log held the window for
// tens of milliseconds. The C library asks for huge pages itself when a tunable says so, and it
// reads tunables only when a program starts, so the program starts once more with it.
#pragma once

#include <optional>
#include <string>

namespace base {

// tunablesWithLargePages returns the GLIBC_TUNABLES value to restart with: current (null when
// unset) with "glibc.malloc.hugetlb=1" added. It returns nothing when current already sets
// glibc.malloc.hugetlb, since the user's own choice holds.
std::optional<std::string> tunablesWithLargePages(const char* current);

// hugePagesOnRequest reports whether the text of the kernel's transparent_hugepage/enabled
// setting ("always [madvise] never") selects madvise, the one mode in which the tunable changes
// anything.
bool hugePagesOnRequest(const std::string& enabledSetting);

// restartWithLargePages executes the running program again, with the same arguments and
// environment and the tunable added, when the kernel gives huge pages only on request and the
// user has not set the tunable. It must run first in main, before any thread starts. In the
// restarted program it puts GLIBC_TUNABLES back as the user had it, so child programs get the
// user's environment. It returns when no restart is needed or the restart failed; the program
// then goes on as it is.
void restartWithLargePages(char** argv);

}  // namespace base
