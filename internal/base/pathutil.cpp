// Lexical path helpers.
#include "base/pathutil.h"

#include <cstdlib>
#include <vector>

#include "base/textfmt.h"

namespace base {

// Splits at each "/" and keeps the surviving elements on a stack, so "/a//b/../c" leaves a and c
// and gives "/a/c".
std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path.front() == '/';
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view elem = path.substr(i, j - i);
        i = j + 1;
        if (elem.empty() || elem == ".") continue;
        if (elem == "..") {
            // ".." removes the element before it. With none left to remove, a relative path keeps
            // it ("../../x" stays as it is) and a rooted one drops it ("/../x" gives "/x").
            if (!out.empty() && out.back() != "..") {
                out.pop_back();
            } else if (!rooted) {
                out.push_back(elem);
            }
            continue;
        }
        out.push_back(elem);
    }
    std::string result = rooted ? "/" : "";
    for (size_t k = 0; k < out.size(); ++k) {
        if (k > 0) result.push_back('/');
        result.append(out[k]);
    }
    // Empty only for a relative path whose elements cancel out, such as "a/..".
    return result.empty() ? "." : result;
}

std::string joinPath(std::initializer_list<std::string_view> elems) {
    std::string joined;
    for (auto e : elems) {
        if (e.empty()) continue;
        if (!joined.empty()) joined.push_back('/');
        joined.append(e);
    }
    // cleanPath would turn an empty text into ".", so no elements at all give "" here.
    return joined.empty() ? std::string() : cleanPath(joined);
}

std::string dirOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string extensionOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: in "a.d/pods" the dot is at 1 and the slash
    // at 3, so the result is "".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

std::optional<std::string> homeDir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::string(home);
}

std::string ExpandUserPath(std::string_view path) {
    std::string_view p = trimSpace(path);
    if (p.empty()) return std::string();
    // Without a home directory the "~" stays in the text, here and below.
    if (p == "~") return homeDir().value_or("~");
    if (p.substr(0, 2) == "~/") {
        auto home = homeDir();
        if (!home) return std::string(p);
        return joinPath({*home, p.substr(2)});
    }
    return std::string(p);
}

}  // namespace base
