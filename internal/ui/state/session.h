// The persisted desktop state (session.json).
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace ui {

// Session is the desktop state kept between runs; every member is left out of the file when
// empty (an empty text, 0 or false). Members in file order.
struct Session {
    std::string WindowGeometry;
    std::string WindowState;
    std::int64_t SidebarWidth = 0;
    std::int64_t ActiveViewIndex = 0;
    bool DarkMode = false;
    std::string WorkloadsNamespace;
    std::string SecurityNamespace;
    std::string ClusterNodesSplitter;
    std::string ClusterNSSplitter;
    std::string WorkloadsSplitter;
    std::string SecuritySplitter;
    std::string HelmNamespace;
    std::string WorkloadsResourceType;
    std::string WorkloadsFilter;
    std::string WorkloadsLabelSelector;
    std::string SecurityResourceType;
    std::string SecurityFilter;
    std::string SecurityLabelSelector;
    std::string ClusterNodeFilter;
    std::string ClusterNSFilter;
    std::string PodOpsNamespace;
    std::string PodOpsPod;
    std::string PodOpsContainer;
    std::int64_t OperationsSubView = 0;
    std::string GitopsNamespace;

    bool operator==(const Session&) const = default;
};

// sessionPath returns the path of "session.json" in the folder "tavelund" of the user's
// configuration directory ("~/.config" literally when no home directory is known).
std::string sessionPath();

// encodeSession returns the file form: one member a line, two-blank indent, no final newline.
std::string encodeSession(const Session& s);

// decodeSession decodes a whole file strictly: a member of the wrong JSON type, or anything but
// one object (null reads as empty), fails the whole decode.
base::Result<Session> decodeSession(std::string_view text);

// loadSession reads and decodes the file at sessionPath.
base::Result<Session> loadSession();

// OpenedSession is the session a start begins with and what became of a file it could not use.
struct OpenedSession {
    Session session;
    // notice is the one status text about an unusable file; "" when the file was used or absent.
    std::string notice;
    // keepFile: the unusable file could not be moved aside, so the quit must not write over it.
    bool keepFile = false;
};

// openSession loads the session file with loadSession; a missing file gives an empty session.
// A file that cannot be read or decoded gives an empty session too, and is moved aside to
// "session.json.damaged-<UTC time>" so that the quit's write does not replace it unseen; the
// notice says why and where it went ("Session not restored: <cause>; the file was kept as
// <path>"), or, when it cannot be moved, that it stays untouched.
OpenedSession openSession();

// saveSession creates the folder ("create config dir: ") and writes the file atomically.
base::Status saveSession(const Session& s);

// encodeBytes is standard Base64 with padding.
std::string encodeBytes(std::string_view bytes);

// decodeBytes is the bytes decoded before the first fault of a Base64 text (possibly none).
std::string decodeBytes(std::string_view text);

}  // namespace ui
