// NewApp: wires the configuration directory, stores, services and plugins together.
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "base/file_lock.h"
#include "base/fileutil.h"
#include "base/pathutil.h"
#include "core/app.h"
#include "core/audit_store.h"
#include "core/config_import.h"
#include "core/credentials_keyring.h"
#include "core/plugins_builtin.h"
#include "core/store_encrypted.h"
#include "kube/clientgo_service.h"
#include "plugins/registry.h"
#include "talos/lazy_service.h"

namespace core {
namespace {

// lockRefused is the start's refusal when the instance lock at path cannot be taken; a file of
// another user (a start under sudo) says how to get past it.
base::Error lockRefused(const std::string& path, const base::Error& cause) {
    std::string text = "cannot take the instance lock " + path + ": " + cause.text();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid())
        text += "; the file belongs to another user (uid " + std::to_string(st.st_uid) +
                "), left by a start as that user: remove it and start again";
    return base::Error(text);
}

}  // namespace

base::Result<std::shared_ptr<App>> NewApp(const Config& cfg) {
    // 1. The configuration directory.
    if (auto st = base::makeDirAll(cfg.ConfigDir); !st)
        return base::Error::wrap("create config dir: ", st.error());
    // One App per directory: a second one would roll back the first one's import under it and
    // lose the changes it writes. A lock that cannot be taken for any reason refuses the start.
    const std::string lockPath = base::joinPath({cfg.ConfigDir, kInstanceLockName});
    auto instanceLock = base::FileLock::tryLockFile(lockPath);
    if (!instanceLock && instanceLock.error().is(base::ErrorKind::Conflict))
        return base::Error(
            "Tavelund is already running with this configuration (" + cfg.ConfigDir + ")",
            base::ErrorKind::Conflict);
    if (!instanceLock) return lockRefused(lockPath, instanceLock.error());
    // An import a crash cut short is rolled back before any store or the shell reads a member.
    auto notice = rollBackInterruptedImport(cfg.ConfigDir, cfg.SessionPath);
    if (!notice) return notice.error();
    // One kept per damaged start would pile up for good.
    pruneDamagedFiles(cfg.ConfigDir, cfg.SessionPath);
    // Temporaries of whole-file writes a crash cut short would pile up otherwise.
    base::removeStaleTemporaries(cfg.ConfigDir);

    // 2. The cluster store; it touches no file until first used.
    std::shared_ptr<core::ClusterStore> clusterStore =
        NewEncryptedClusterStore(base::joinPath({cfg.ConfigDir, "clusters.json"}));

    // 3. The keyring credential provider ("Tavelund").
    std::shared_ptr<CredentialProvider> credentials = NewKeyringCredentialProvider();

    // 4. The empty plugin registry.
    std::shared_ptr<plugins::Registry> registry = plugins::NewRegistry();

    // 5. The audit store on "audit.log"; it touches no file until first used.
    std::shared_ptr<AuditStore> audit = NewAuditStore(base::joinPath({cfg.ConfigDir, "audit.log"}));

    // 6. The App.
    auto app = std::make_shared<App>(cfg);
    app->InstanceLock = std::move(*instanceLock);
    app->StartNotice = std::move(*notice);
    if (!cfg.SessionPath.empty()) app->SetSessionPath(cfg.SessionPath);
    app->ClusterStore = std::move(clusterStore);
    app->Credentials = std::move(credentials);
    app->Audit = std::move(audit);
    app->Plugins = registry;

    // 7. The Kubernetes resource service with its profile resolver. The resolvers read the store
    // on every call and never take the App lock; App outlives both services.
    App* self = app.get();
    app->Kube = kube::NewClientGoService(
        [self](const base::Context& ctx) -> base::Result<std::vector<kube::ClusterProfile>> {
            auto profiles = self->ClusterStore->List(ctx);
            if (!profiles) return profiles.error();
            std::vector<kube::ClusterProfile> out;
            out.reserve(profiles->size());
            for (const auto& p : *profiles) out.push_back({p.ID, p.Name, p.KubeConfig});
            return out;
        });

    // 8. The Talos node service with its profile resolver.
    app->Talos = talos::NewLazyClientService(
        [self](const base::Context& ctx) -> base::Result<std::vector<talos::ClusterProfile>> {
            auto profiles = self->ClusterStore->List(ctx);
            if (!profiles) return profiles.error();
            std::vector<talos::ClusterProfile> out;
            out.reserve(profiles->size());
            for (const auto& p : *profiles)
                out.push_back({p.ID, p.Name, p.TalosConfig, p.TalosContext, p.APIEndpoint});
            return out;
        });

    // 9. The four built-in plugins, in order; the first failure stops start-up.
    for (auto& plugin : NewBuiltinPlugins(*app)) {
        if (auto st = registry->Register(std::move(plugin)); !st)
            return base::Error::wrap("register built-in plugins: ", st.error());
    }

    // 10. Done.
    return app;
}

}  // namespace core
