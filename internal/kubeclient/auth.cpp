// Credentials and impersonation headers of a request.
#include "kubeclient/auth.h"

#include <cctype>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/fileutil.h"
#include "base/regular_file.h"
#include "base/textfmt.h"
#include "kubeclient/exec_credential.h"

namespace kubeclient {

namespace http = boost::beast::http;

namespace {

// Decides which identity a request carries and writes it into the HTTP headers. authorizeRequest
// adds the impersonation headers first, then takes one credential source in a fixed order: exec
// plugin, token file, inline token, basic. withholdCredentials empties those same sources in the
// config, so it has to run before authorizeRequest to have an effect on a request.
bool headerNameChar(unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// extraHeader returns the header kubectl sends for an as-user-extra key: the bytes a header name
// cannot hold, and "%", percent-encoded, in Go's canonical letter case.
std::string extraHeader(std::string_view key) {
    // Key "acme.io/team-id" first becomes "Impersonate-Extra-acme.io%2Fteam-id"; the case pass
    // then gives "Impersonate-Extra-Acme.io%2fteam-Id". It raises a letter only at the start or
    // after "-", so hex digits are lowered as well.
    std::string name = "Impersonate-Extra-";
    for (unsigned char c : key) {
        if (headerNameChar(c) && c != '%') {
            name.push_back(static_cast<char>(c));
        } else {
            static const char* hex = "0123456789ABCDEF";
            name += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    bool upper = true;
    for (char& c : name) {
        c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                    : std::tolower(static_cast<unsigned char>(c)));
        upper = c == '-';
    }
    return name;
}

}  // namespace

bool withholdCredentials(RestConfig& cfg) {
    // Must be worked out before the fields are cleared. A key without a certificate does not
    // count, though it is cleared too.
    const bool any = !cfg.bearerToken.empty() || !cfg.bearerTokenFile.empty() ||
                     !cfg.username.empty() || !cfg.password.empty() || cfg.exec.has_value() ||
                     !cfg.certData.empty();
    cfg.certData.clear();
    cfg.keyData.clear();
    cfg.bearerToken.clear();
    cfg.bearerTokenFile.clear();
    cfg.username.clear();
    cfg.password.clear();
    cfg.exec.reset();
    return any;
}

base::Status authorizeRequest(const base::Context& ctx, const RestConfig& cfg,
                              http::fields& headers, bool refresh) {
    if (!cfg.impersonateUser.empty()) {
        headers.set("Impersonate-User", cfg.impersonateUser);
        if (!cfg.impersonateUID.empty()) headers.set("Impersonate-Uid", cfg.impersonateUID);
        // insert adds one header line per group, where set would keep only the last. UID, groups
        // and extras go out only along with a user.
        for (const auto& g : cfg.impersonateGroups) headers.insert("Impersonate-Group", g);
        for (const auto& [key, values] : cfg.impersonateExtra)
            for (const auto& v : values) headers.insert(extraHeader(key), v);
    }
    // A configured plugin is final: even when it yields no token, the token file, inline token and
    // basic credentials are not tried.
    if (cfg.exec) {
        auto cred = execCredential(ctx, cfg, refresh);
        if (!cred) return cred.error();
        if (!headerSafe(cred->token))
            return base::Error("exec plugin: the token holds a control character");
        if (!cred->token.empty()) headers.set(http::field::authorization, "Bearer " + cred->token);
        return base::ok();
    }
    if (!cfg.bearerTokenFile.empty()) {
        // The file is read on each call, so a replaced token takes effect with the next request.
        // Trimming comes before the check because a trailing newline is itself a control
        // character. If reading fails, a non-empty inline token steps in.
        auto token = base::readRegularFile(cfg.bearerTokenFile, base::kConfigFileLimit);
        if (token) {
            const std::string_view value = base::trimSpace(*token);
            if (!headerSafe(value))
                return base::Error("read token file: the token holds a control character");
            headers.set(http::field::authorization, "Bearer " + std::string(value));
            return base::ok();
        }
        if (cfg.bearerToken.empty()) return base::Error::wrap("read token file: ", token.error());
    }
    if (!cfg.bearerToken.empty()) {
        headers.set(http::field::authorization, "Bearer " + cfg.bearerToken);
    } else if (!cfg.username.empty() || !cfg.password.empty()) {
        headers.set(http::field::authorization,
                    "Basic " + base::base64Encode(cfg.username + ":" + cfg.password));
    }
    return base::ok();
}

}  // namespace kubeclient
