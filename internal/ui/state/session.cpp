// The session file (session.json): its JSON form, the strict reader, the atomic write, the
// Base64 texts of saved widget states, and the application-wide theme.
#include "ui/state/session.h"

#include <QApplication>
#include <QByteArray>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include <sys/stat.h>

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
    if (dir.empty() || ::stat(dir.c_str(), &st) == 0) {
        if (dir.empty() || S_ISDIR(st.st_mode)) return base::ok();
        return base::osError("mkdir", dir, ENOTDIR);
    }
    std::string parent = base::dirOf(dir);
    if (parent != dir && parent != "." && parent != "/")
        if (auto made = makeDirAll(parent); !made) return made;
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        return base::osError("mkdir", dir, errno);
    return base::ok();
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string sessionPath() {
    // The platform's configuration directory, as the desktop's own settings use it.
    std::string dir;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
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
        if (!m || value.is_null()) continue;
        if (m->text) {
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
    if (!text) return text.error();
    return decodeSession(*text);
}

base::Status saveSession(const Session& s) {
    const std::string path = sessionPath();
    if (auto made = makeDirAll(base::dirOf(path)); !made)
        return base::Error::wrap("create config dir: ", made.error());
    // Atomic: a crash while quitting must not leave a cut file behind.
    return base::writeFileAtomic(path, encodeSession(s), 0644);
}

std::string encodeBytes(std::string_view bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64().toStdString();
}

std::string decodeBytes(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // One quantum of four characters; "=" may end the text in the last one.
        int v[4];
        int got = 0;
        bool end = false;
        for (; got < 4 && i < text.size(); ++i) {
            char c = text[i];
            if (c == '\r' || c == '\n') continue;
            if (c == '=') {
                end = true;
                break;
            }
            v[got] = base64Value(c);
            if (v[got] < 0) return out;
            ++got;
        }
        if (end) {
            // Padding must complete the quantum and close the text.
            std::size_t pads = 0;
            while (i < text.size() && text[i] == '=') ++i, ++pads;
            if (got < 2 || got + pads != 4 || i != text.size()) return out;
        } else if (got < 4) {
            return out;
        }
        std::uint32_t n = 0;
        for (int k = 0; k < got; ++k) n |= std::uint32_t(v[k]) << (18 - 6 * k);
        std::string chunk{char(n >> 16), char(n >> 8 & 0xff), char(n & 0xff)};
        out += chunk.substr(0, std::size_t(got - 1));
        if (end) break;
    }
    return out;
}

const char* darkStyleSheet() {
    return R"(
QMainWindow, QWidget { background-color: #1e1e1e; color: #d4d4d4; }
QListWidget { background-color: #252526; color: #d4d4d4; border: 1px solid #3c3c3c; }
QListWidget::item:selected { background-color: #094771; color: white; }
QLineEdit, QPlainTextEdit, QComboBox { background-color: #3c3c3c; color: #d4d4d4; border: 1px solid #555555; }
QPushButton { background-color: #0e639c; color: white; border: 1px solid #0e639c; padding: 4px 12px; }
QPushButton:hover { background-color: #1177bb; }
QGroupBox { color: #d4d4d4; border: 1px solid #3c3c3c; margin-top: 8px; }
QToolBar { background-color: #2d2d30; border: none; }
QStatusBar { background-color: #2d2d30; color: #d4d4d4; }
QSplitter::handle { background-color: #3c3c3c; }
QMenu { background-color: #2d2d30; color: #d4d4d4; border: 1px solid #3c3c3c; }
QMenu::item:selected { background-color: #094771; }
QLabel { color: #d4d4d4; }
QTextEdit, QPlainTextEdit { background-color: #1e1e1e; color: #d4d4d4; }
QScrollBar:vertical, QScrollBar:horizontal { background-color: #2d2d30; }
)";
}

void applyTheme(bool dark, QApplication* app) {
    if (!app) return;
    app->setStyleSheet(dark ? darkStyleSheet() : "");
}

}  // namespace ui
