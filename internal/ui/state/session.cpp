// The session file (session.json): its JSON form, the strict reader, the atomic write and the
// Base64 texts of saved widget states.
#include "ui/state/session.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include <sys/stat.h>

#include "base/base64.h"
#include "base/fileutil.h"
#include "base/json.h"
#include "base/pathutil.h"
#include "base/regular_file.h"
#include "base/textfmt.h"

namespace ui {

namespace {

// Member is one session key: its file name and where it lives in the record.
struct Member {
    const char* key;
    // Each row of kMembers sets exactly one of these three pointers, and that choice fixes the
    // JSON type of the key. Rows are filled by position, so a flag needs two nullptr before it, as
    // darkMode has.
    std::string Session::*text = nullptr;
    std::int64_t Session::*number = nullptr;
    bool Session::*flag = nullptr;
};

// kMembers lists the keys in file order.
const Member kMembers[] = {
    {"windowGeometry", &Session::WindowGeometry},
    {"windowState", &Session::WindowState},
    {"sidebarWidth", nullptr, &Session::SidebarWidth},
    {"activeViewIndex", nullptr, &Session::ActiveViewIndex},
    {"darkMode", nullptr, nullptr, &Session::DarkMode},
    {"workloadsNamespace", &Session::WorkloadsNamespace},
    {"securityNamespace", &Session::SecurityNamespace},
    {"clusterNodesSplitter", &Session::ClusterNodesSplitter},
    {"clusterNSSplitter", &Session::ClusterNSSplitter},
    {"workloadsSplitter", &Session::WorkloadsSplitter},
    {"securitySplitter", &Session::SecuritySplitter},
    {"helmNamespace", &Session::HelmNamespace},
    {"workloadsResourceType", &Session::WorkloadsResourceType},
    {"workloadsFilter", &Session::WorkloadsFilter},
    {"workloadsLabelSelector", &Session::WorkloadsLabelSelector},
    {"securityResourceType", &Session::SecurityResourceType},
    {"securityFilter", &Session::SecurityFilter},
    {"securityLabelSelector", &Session::SecurityLabelSelector},
    {"clusterNodeFilter", &Session::ClusterNodeFilter},
    {"clusterNSFilter", &Session::ClusterNSFilter},
    {"podOpsNamespace", &Session::PodOpsNamespace},
    {"podOpsPod", &Session::PodOpsPod},
    {"podOpsContainer", &Session::PodOpsContainer},
    {"operationsSubView", nullptr, &Session::OperationsSubView},
    {"gitopsNamespace", &Session::GitopsNamespace},
};

// findMember matches a file key exactly, or else ignoring ASCII case.
const Member* findMember(std::string_view key) {
    // The exact pass covers the whole table before case is ignored, so an exact spelling always
    // wins. "DarkMode" fails here and finds darkMode in the second pass.
    for (const auto& m : kMembers)
        if (key == m.key) return &m;
    const std::string folded = base::toLower(key);
    for (const auto& m : kMembers)
        if (base::toLower(m.key) == folded) return &m;
    return nullptr;
}

base::Error typeError(std::string_view key, const char* want) {
    return base::Error("decode session: member " + std::string(key) + " is not " + want);
}

// makeDirAll creates dir and its missing parents with mode 0755.
base::Status makeDirAll(const std::string& dir) {
    struct stat st {};
    // An empty path counts as done, and so does a link to a directory, because stat follows links.
    if (dir.empty() || ::stat(dir.c_str(), &st) == 0) {
        if (dir.empty() || S_ISDIR(st.st_mode)) return base::ok();
        return base::osError("mkdir", dir, ENOTDIR);
    }
    std::string parent = base::dirOf(dir);
    // Recursion makes the parents first. For /a/b/c with only /a present, the call for /a returns
    // at once, then /a/b is made, then /a/b/c. The three tests end the climb at a root or a bare
    // relative name.
    if (parent != dir && parent != "." && parent != "/")
        if (auto made = makeDirAll(parent); !made) return made;
    // Another process may create the directory between the stat above and this call, so EEXIST is
    // accepted.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        return base::osError("mkdir", dir, errno);
    return base::ok();
}

}  // namespace

std::string sessionPath() {
    // The platform's configuration directory, as the desktop's own settings use it.
    std::string dir;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute value is used; an unset, empty or relative one falls through to the home
    // directory.
    if (xdg && xdg[0] == '/') {
        dir = xdg;
    } else if (auto home = base::homeDir()) {
        dir = base::joinPath({*home, ".config"});
    } else {
        dir = "~/.config";
    }
    return dir + "/tavelund/session.json";
}

std::string encodeSession(const Session& s) {
    base::json::object obj;
    for (const auto& m : kMembers) {
        // Empty strings, zeros and false are left out, and decodeSession leaves the field of a
        // missing key at its Session default. Those defaults must therefore stay empty, zero and
        // false, or such a value would not survive a save and load.
        if (m.text && !(s.*m.text).empty()) obj[m.key] = s.*m.text;
        if (m.number && s.*m.number != 0) obj[m.key] = s.*m.number;
        if (m.flag && s.*m.flag) obj[m.key] = true;
    }
    return base::writeJson(obj, base::JsonIndent::TwoSpaces);
}

base::Result<Session> decodeSession(std::string_view text) {
    auto parsed = base::parseJson(text);
    if (!parsed) return base::Error::wrap("decode session: ", parsed.error());
    Session s;
    if (parsed->is_null()) return s;
    if (!parsed->is_object()) return base::Error("decode session: not a JSON object");
    for (const auto& [key, value] : parsed->as_object()) {
        const Member* m = findMember(key);
        // Unknown keys are skipped without an error, but they are not kept: the next save writes
        // only what kMembers lists. A null leaves the field untouched.
        if (!m || value.is_null()) continue;
        if (m->text) {
            // One value of the wrong type rejects the whole session; the fields read so far are
            // dropped with s.
            if (!value.is_string()) return typeError(key, "a string");
            s.*m->text = std::string(value.as_string());
        } else if (m->number) {
            if (value.is_int64()) {
                s.*m->number = value.as_int64();
            } else if (value.is_uint64() &&
                       value.as_uint64() <=
                           std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
                s.*m->number = std::int64_t(value.as_uint64());
            } else {
                return typeError(key, "an integer");
            }
        } else if (m->flag) {
            if (!value.is_bool()) return typeError(key, "a boolean");
            s.*m->flag = value.as_bool();
        }
    }
    return s;
}

base::Result<Session> loadSession() {
    auto text = base::readRegularFile(sessionPath(), base::kSessionFileLimit);
    // The read error is passed on unwrapped, since openSession tests its kind for NotFound.
    if (!text) return text.error();
    return decodeSession(*text);
}

OpenedSession openSession() {
    OpenedSession out;
    auto loaded = loadSession();
    if (loaded) {
        out.session = std::move(*loaded);
        return out;
    }
    // No file yet is a normal first start: a default session and no notice.
    if (loaded.error().is(base::ErrorKind::NotFound)) return out;
    const std::string why = "Session not restored: " + loaded.error().text();
    // Moving the unreadable file away frees the path, so a later save cannot overwrite it.
    auto aside = base::moveAside(sessionPath(), ".damaged-");
    if (!aside) {
        // The file still sits at the session path. saveSession does not look at keepFile, so its
        // caller has to.
        out.keepFile = true;
        out.notice = why + "; the file stays as it is (" + aside.error().text() + ")";
        return out;
    }
    out.notice = why + "; the file was kept as " + *aside;
    return out;
}

base::Status saveSession(const Session& s) {
    const std::string path = sessionPath();
    if (auto made = makeDirAll(base::dirOf(path)); !made)
        return base::Error::wrap("create config dir: ", made.error());
    // Atomic: a crash while quitting must not leave a cut file behind.
    return base::writeFileAtomic(path, encodeSession(s), 0644);
}

// Widget states are raw bytes, which a JSON string cannot hold as they are.
std::string encodeBytes(std::string_view bytes) {
    return base::base64Encode(bytes);
}

std::string decodeBytes(std::string_view text) {
    return base::base64DecodePrefix(text);
}

}  // namespace ui
