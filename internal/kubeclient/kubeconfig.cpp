// Loading a kubeconfig file: the current context's cluster, user and their files.
#include "kubeclient/kubeconfig.h"

#include <algorithm>
#include <set>

#include "base/base64.h"
#include "base/fileutil.h"
#include "base/pathutil.h"
#include "base/regular_file.h"
#include "base/textfmt.h"
#include "base/yaml.h"

namespace kubeclient {

namespace json = base::json;

namespace {

// A missing key, a YAML null and a value of another type all give null, so callers need only one
// test. The pointer leads into obj and lives only as long as the document does.
const json::object* objectAt(const json::object& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->value().is_object()) return nullptr;
    return &it->value().get_object();
}

// text reads a scalar member as text; YAML may have given a number or a bool.
std::string text(const json::object& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end()) return {};
    const auto& v = it->value();
    if (v.is_string()) return std::string(v.get_string());
    if (v.is_bool()) return v.get_bool() ? "true" : "false";
    if (v.is_int64()) return std::to_string(v.get_int64());
    if (v.is_uint64()) return std::to_string(v.get_uint64());
    // Null, a float, a list and a map end here as empty text, just like a missing key, so callers
    // that need a value test for empty text rather than for presence.
    return {};
}

// Accepts a real bool or the text "true" in any case, as a quoted YAML value gives. Anything else
// is false: the number 1 or the text "yes" leaves insecure-skip-tls-verify off.
bool flag(const json::object& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end()) return false;
    if (it->value().is_bool()) return it->value().get_bool();
    if (it->value().is_string()) return base::equalFold(it->value().get_string(), "true");
    return false;
}

// named finds the entry of a kubeconfig list ("clusters", "users", "contexts") by name and
// returns its inner object under field.
const json::object* named(const json::object& doc, std::string_view list, std::string_view name,
                          std::string_view field) {
    auto it = doc.find(list);
    if (it == doc.end() || !it->value().is_array()) return nullptr;
    for (const auto& entry : it->value().get_array()) {
        if (!entry.is_object()) continue;
        const auto& e = entry.get_object();
        if (text(e, "name") != name) continue;
        // An entry that lacks its inner object still counts as found: the caller gets this empty
        // object and then reports the missing member, such as a cluster without a server, instead
        // of "not found". It is static so that the pointer outlives the call.
        static const json::object empty;
        const json::object* inner = objectAt(e, field);
        return inner ? inner : &empty;
    }
    return nullptr;
}

// checkUniqueNames refuses a list that names an entry twice, as kubectl refuses the file: a
// silently chosen entry could be another cluster or user than the one meant.
base::Status checkUniqueNames(const json::object& doc, std::string_view list,
                              const std::string& where) {
    auto it = doc.find(list);
    if (it == doc.end() || !it->value().is_array()) return base::ok();
    std::set<std::string> seen;
    for (const auto& entry : it->value().get_array()) {
        if (!entry.is_object()) continue;
        // An entry without a name counts as having the empty name, so two such entries in one list
        // are refused as duplicates too.
        std::string name = text(entry.get_object(), "name");
        if (!seen.insert(name).second)
            return base::Error("kubeconfig " + where + ": " + std::string(list) +
                               ": duplicate name " + base::quote(name) + " in list");
    }
    return base::ok();
}

// stringList reads a list of texts; fails on anything else.
base::Result<std::vector<std::string>> stringList(const json::value& v, const std::string& what) {
    std::vector<std::string> out;
    // A key written without a value, such as "as-groups:", is null in YAML and means an empty
    // list, not an error.
    if (v.is_null()) return out;
    if (!v.is_array()) return base::Error(what + " must be a list of strings");
    for (const auto& item : v.get_array()) {
        // Unlike text(), this converts nothing: an unquoted 1000 among the groups fails the load
        // instead of becoming "1000".
        if (!item.is_string()) return base::Error(what + " must be a list of strings");
        out.emplace_back(item.get_string());
    }
    return out;
}

// Names the field but not its value, since that value may be a bearer token and holds bytes that
// would garble the message.
base::Error unsafeHeader(const std::string& prefix, const std::string& field) {
    return base::Error(prefix + field + " holds a control character (CR, LF, NUL or another)",
                       base::ErrorKind::Invalid);
}

// impersonation reads the user's as, as-uid, as-groups and as-user-extra into cfg.
base::Status impersonation(const json::object& user, const std::string& userName,
                           const std::string& where, RestConfig& cfg) {
    // Values are stored in cfg first and checked afterwards, so after an error cfg is half filled
    // and must be dropped, as restConfigFromKubeconfig does.
    const std::string prefix = "kubeconfig " + where + ": user " + base::quote(userName) + ": ";
    cfg.impersonateUser = text(user, "as");
    cfg.impersonateUID = text(user, "as-uid");
    if (const auto* g = user.if_contains("as-groups")) {
        auto groups = stringList(*g, prefix + "as-groups");
        if (!groups) return groups.error();
        cfg.impersonateGroups = std::move(groups).value();
    }
    if (const auto* x = user.if_contains("as-user-extra"); x && !x->is_null()) {
        if (!x->is_object()) return base::Error(prefix + "as-user-extra must be a map");
        for (const auto& kv : x->get_object()) {
            auto values = stringList(
                kv.value(), prefix + "as-user-extra " + base::quote(std::string(kv.key())));
            if (!values) return values.error();
            cfg.impersonateExtra.emplace_back(std::string(kv.key()), std::move(values).value());
        }
        // Sorted by key, so that two files which list the same extras in a different order give
        // equal settings.
        std::sort(cfg.impersonateExtra.begin(), cfg.impersonateExtra.end());
    }
    if (!headerSafe(cfg.impersonateUser)) return unsafeHeader(prefix, "as");
    if (!headerSafe(cfg.impersonateUID)) return unsafeHeader(prefix, "as-uid");
    for (const auto& g : cfg.impersonateGroups)
        if (!headerSafe(g)) return unsafeHeader(prefix, "as-groups");
    for (const auto& [key, values] : cfg.impersonateExtra)
        for (const auto& v : values)
            if (!headerSafe(v)) return unsafeHeader(prefix, "as-user-extra " + base::quote(key));
    // Groups, uid and extras only qualify an impersonated user, so without "as" they are an error.
    // Empty ones count as absent: "as-groups: []" alone passes.
    if (cfg.impersonateUser.empty() &&
        (!cfg.impersonateUID.empty() || !cfg.impersonateGroups.empty() ||
         !cfg.impersonateExtra.empty()))
        return base::Error("kubeconfig " + where + ": requesting uid, groups or user-extra for " +
                           userName + " without impersonating a user");
    return base::ok();
}

// execClusterConfig returns the cluster's extension for exec plugins, or null.
json::value execClusterConfig(const json::object& cluster) {
    // Returns a copy, so the result does not depend on the document's lifetime. An entry with the
    // right name but no extension member is passed over and the search goes on; nullptr becomes a
    // JSON null.
    auto it = cluster.find("extensions");
    if (it == cluster.end() || !it->value().is_array()) return nullptr;
    for (const auto& entry : it->value().get_array()) {
        if (!entry.is_object()) continue;
        const auto& e = entry.get_object();
        if (text(e, "name") != "client.authentication.k8s.io/exec") continue;
        if (const auto* ext = e.if_contains("extension")) return *ext;
    }
    return nullptr;
}

// An empty path stays empty instead of turning into the directory itself, and an absolute one is
// kept. With dir "/etc/kube", "ca.pem" becomes "/etc/kube/ca.pem".
std::string resolvePath(const std::string& dir, const std::string& p) {
    if (p.empty() || p.front() == '/') return p;
    return base::joinPath({dir, p});
}

// pemField returns the decoded *-data member, or else the content of the file member.
base::Result<std::string> pemField(const json::object& obj, std::string_view dataKey,
                                   std::string_view fileKey, const std::string& dir,
                                   const std::string& where) {
    // Inline data wins over the file, which is then not even opened. A data member that is present
    // but empty counts as absent and lets the file be used.
    std::string data = text(obj, dataKey);
    if (!data.empty()) {
        auto decoded = base::base64Decode(data);
        if (!decoded)
            return base::Error("kubeconfig " + where + ": " + std::string(dataKey) +
                               " is not valid base64");
        return *decoded;
    }
    std::string file = text(obj, fileKey);
    if (file.empty()) return std::string();
    // The content is read now rather than kept as a path, so a missing file fails the load, and
    // later changes on disk are seen only after a new load.
    auto content = base::readRegularFile(resolvePath(dir, file), base::kConfigFileLimit);
    if (!content)
        return base::Error::wrap("kubeconfig " + where + ": read " + std::string(fileKey) + ": ",
                                 content.error());
    return std::move(content).value();
}

// Fills all of ExecConfig except clusterConfig, which comes from the cluster entry and is set by
// the caller.
base::Result<ExecConfig> execConfig(const json::object& e, const std::string& dir,
                                    const std::string& where) {
    ExecConfig ec;
    ec.apiVersion = text(e, "apiVersion");
    ec.command = text(e, "command");
    ec.installHint = text(e, "installHint");
    ec.provideClusterInfo = flag(e, "provideClusterInfo");
    ec.interactiveMode = text(e, "interactiveMode");
    ec.baseDir = dir;
    if (ec.command.empty())
        return base::Error("kubeconfig " + where + ": exec plugin has no command");
    if (ec.apiVersion != "client.authentication.k8s.io/v1" &&
        ec.apiVersion != "client.authentication.k8s.io/v1beta1")
        return base::Error("kubeconfig " + where + ": exec plugin: unsupported apiVersion " +
                           base::quote(ec.apiVersion));
    if (auto it = e.find("args"); it != e.end() && it->value().is_array()) {
        for (const auto& a : it->value().get_array()) {
            if (a.is_string()) ec.args.emplace_back(a.get_string());
        }
    }
    if (auto it = e.find("env"); it != e.end() && it->value().is_array()) {
        for (const auto& item : it->value().get_array()) {
            if (!item.is_object()) continue;
            ec.env.emplace_back(text(item.get_object(), "name"), text(item.get_object(), "value"));
        }
    }
    return ec;
}

}  // namespace

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there, fall
// below 0x20 and be refused. With it, bytes from 0x80 up pass, and so does empty text.
bool headerSafe(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7f;
    });
}

// Follows the names: current-context picks the context, which names a cluster and perhaps a user.
// The first problem ends the load, so no partly filled config is returned.
base::Result<RestConfig> restConfigFromKubeconfig(const json::value& docValue,
                                                  const std::string& dir,
                                                  const std::string& where) {
    static const json::object emptyDoc;
    // A null document is read as an empty map and fails below with "no current context is set",
    // while a list or a scalar is refused as not being a kubeconfig.
    const json::object& doc = docValue.is_object() ? docValue.get_object() : emptyDoc;
    if (!docValue.is_object() && !docValue.is_null())
        return base::Error("kubeconfig " + where + ": not a kubeconfig document");

    RestConfig cfg;
    cfg.kubeconfigPath = where;
    cfg.contextName = text(doc, "current-context");
    if (cfg.contextName.empty())
        return base::Error("kubeconfig " + where + ": no current context is set");
    // All three lists are checked in full before any lookup, so a duplicate refuses the file even
    // when the current context does not use it. named() relies on this when it takes the first
    // match.
    for (std::string_view list : {"clusters", "users", "contexts"}) {
        if (auto st = checkUniqueNames(doc, list, where); !st) return st.error();
    }
    const json::object* ctx = named(doc, "contexts", cfg.contextName, "context");
    if (ctx == nullptr)
        return base::Error("kubeconfig " + where + ": context " + base::quote(cfg.contextName) +
                           " not found");
    cfg.nameSpace = text(*ctx, "namespace");

    std::string clusterName = text(*ctx, "cluster");
    const json::object* cluster = named(doc, "clusters", clusterName, "cluster");
    if (cluster == nullptr)
        return base::Error("kubeconfig " + where + ": cluster " + base::quote(clusterName) +
                           " not found");
    cfg.host = std::string(base::trimSpace(text(*cluster, "server")));
    if (cfg.host.empty())
        return base::Error("kubeconfig " + where + ": cluster " + base::quote(clusterName) +
                           " has no server defined");
    cfg.insecure = flag(*cluster, "insecure-skip-tls-verify");
    cfg.tlsServerName = text(*cluster, "tls-server-name");
    cfg.proxyURL = text(*cluster, "proxy-url");
    cfg.disableCompression = flag(*cluster, "disable-compression");
    auto ca = pemField(*cluster, "certificate-authority-data", "certificate-authority", dir, where);
    if (!ca) return ca.error();
    cfg.caData = std::move(ca).value();

    // A context without a user is allowed and gives settings with no credentials; a user that is
    // named but absent is an error.
    std::string userName = text(*ctx, "user");
    if (!userName.empty()) {
        const json::object* user = named(doc, "users", userName, "user");
        if (user == nullptr)
            return base::Error("kubeconfig " + where + ": user " + base::quote(userName) +
                               " not found");
        auto cert = pemField(*user, "client-certificate-data", "client-certificate", dir, where);
        if (!cert) return cert.error();
        auto key = pemField(*user, "client-key-data", "client-key", dir, where);
        if (!key) return key.error();
        cfg.certData = std::move(cert).value();
        cfg.keyData = std::move(key).value();
        // Compares two bools, so it is true when exactly one part is there: a certificate without
        // a key gives false != true and fails, while both or neither pass.
        if (cfg.certData.empty() != cfg.keyData.empty())
            return base::Error("kubeconfig " + where +
                               ": client certificate and client key must be given together");
        cfg.bearerToken = text(*user, "token");
        // An inline token is checked at load time, with the user's name in the error. A token file
        // is kept as a path only, so its content is not checked here.
        if (!headerSafe(cfg.bearerToken))
            return unsafeHeader("kubeconfig " + where + ": user " + base::quote(userName) + ": ",
                                "token");
        std::string tokenFile = text(*user, "tokenFile");
        if (!tokenFile.empty()) cfg.bearerTokenFile = resolvePath(dir, tokenFile);
        cfg.username = text(*user, "username");
        cfg.password = text(*user, "password");
        if (const json::object* e = objectAt(*user, "exec")) {
            auto ec = execConfig(*e, dir, where);
            if (!ec) return ec.error();
            // A static credential wins: kubectl then never runs the plugin.
            const bool staticCredential = !cfg.bearerToken.empty() ||
                                          !cfg.bearerTokenFile.empty() || !cfg.username.empty() ||
                                          !cfg.certData.empty();
            if (!staticCredential) {
                cfg.exec = std::move(ec).value();
                cfg.exec->clusterConfig = execClusterConfig(*cluster);
            }
        }
        if (auto st = impersonation(*user, userName, where, cfg); !st) return st.error();
        // Beside a static credential the provider is never asked. kubectl asks it beside a
        // client certificate too and sends both; the certificate alone identifies the user.
        const bool staticCredential = !cfg.bearerToken.empty() || !cfg.bearerTokenFile.empty() ||
                                      !cfg.username.empty() || !cfg.password.empty() ||
                                      !cfg.certData.empty();
        const json::object* ap = objectAt(*user, "auth-provider");
        // cfg.exec is not part of staticCredential, so an auth-provider beside an exec plugin is
        // still refused. With a token set, on the other hand, the section is ignored.
        if (ap != nullptr && !staticCredential)
            return base::Error("kubeconfig " + where + ": auth provider " +
                               base::quote(text(*ap, "name")) +
                               " is not supported; use an exec credential plugin");
    }
    return cfg;
}

// File errors pass on unchanged, while a parse error gets the "kubeconfig <path>: " prefix.
// Relative paths in the file resolve against its own directory, not the working directory.
base::Result<RestConfig> loadKubeconfig(const std::string& path) {
    auto content = base::readRegularFile(path, base::kConfigFileLimit);
    if (!content) return content.error();
    auto doc = base::parseYaml(*content);
    if (!doc) return base::Error::wrap("kubeconfig " + path + ": ", doc.error());
    return restConfigFromKubeconfig(*doc, base::dirOf(path), path);
}

}  // namespace kubeclient
