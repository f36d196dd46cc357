// The lazily loaded Talos node service.
#include "talos/lazy_service.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <optional>

namespace talos {

namespace {

// Stands in for the real service, which lives in a shared library opened on the first call. Each
// override passes its arguments through call, which obtains the loaded service or returns the load
// error in the method's own result type.
class LazyService final : public TalosNodeService {
  public:
    // Only stores its arguments; the library is not touched yet, so a missing module shows up as
    // an error of the first operation and not here.
    LazyService(ProfileResolver resolver, std::string moduleName)
        : m_resolver(std::move(resolver)), m_moduleName(std::move(moduleName)) {}

    base::Status ApplyMachineConfig(const base::Context& ctx, const std::string& clusterID,
                                    const std::string& node, const std::string& config,
                                    bool noReboot) override {
        // Capturing by reference is fine because call runs the lambda before it returns, while the
        // arguments are still alive. The other overrides rely on the same thing.
        return call([&](TalosNodeService& s) {
            return s.ApplyMachineConfig(ctx, clusterID, node, config, noReboot);
        });
    }
    base::Status BatchReboot(const base::Context& ctx, const std::string& clusterID,
                             const std::vector<std::string>& nodes) override {
        return call([&](TalosNodeService& s) { return s.BatchReboot(ctx, clusterID, nodes); });
    }
    base::Status BatchUpgrade(const base::Context& ctx, const std::string& clusterID,
                              const std::vector<std::string>& nodes,
                              const std::string& image) override {
        return call(
            [&](TalosNodeService& s) { return s.BatchUpgrade(ctx, clusterID, nodes, image); });
    }
    base::Result<std::string> ConfigDiff(const base::Context& ctx, const std::string& clusterID,
                                         const std::string& nodeA,
                                         const std::string& nodeB) override {
        return call(
            [&](TalosNodeService& s) { return s.ConfigDiff(ctx, clusterID, nodeA, nodeB); });
    }
    base::Status EnterMaintenanceMode(const base::Context& ctx, const std::string& clusterID,
                                      const std::string& node) override {
        return call(
            [&](TalosNodeService& s) { return s.EnterMaintenanceMode(ctx, clusterID, node); });
    }
    base::Status ExitMaintenanceMode(const base::Context& ctx, const std::string& clusterID,
                                     const std::string& node) override {
        return call(
            [&](TalosNodeService& s) { return s.ExitMaintenanceMode(ctx, clusterID, node); });
    }
    base::Result<std::string> GetHealth(const base::Context& ctx,
                                        const std::string& clusterID) override {
        return call([&](TalosNodeService& s) { return s.GetHealth(ctx, clusterID); });
    }
    base::Result<std::vector<std::string>> ListNodes(const base::Context& ctx,
                                                     const std::string& clusterID) override {
        return call([&](TalosNodeService& s) { return s.ListNodes(ctx, clusterID); });
    }
    base::Result<std::string> NodeMetrics(const base::Context& ctx, const std::string& clusterID,
                                          const std::string& node) override {
        return call([&](TalosNodeService& s) { return s.NodeMetrics(ctx, clusterID, node); });
    }
    base::Result<std::string> NodeRole(const base::Context& ctx, const std::string& clusterID,
                                       const std::string& node) override {
        return call([&](TalosNodeService& s) { return s.NodeRole(ctx, clusterID, node); });
    }
    base::Result<std::string> NodeVersion(const base::Context& ctx, const std::string& clusterID,
                                          const std::string& node) override {
        return call([&](TalosNodeService& s) { return s.NodeVersion(ctx, clusterID, node); });
    }
    base::Result<std::string> ReadMachineConfig(const base::Context& ctx,
                                                const std::string& clusterID,
                                                const std::string& node) override {
        return call([&](TalosNodeService& s) { return s.ReadMachineConfig(ctx, clusterID, node); });
    }
    base::Status RebootNode(const base::Context& ctx, const std::string& clusterID,
                            const std::string& node) override {
        return call([&](TalosNodeService& s) { return s.RebootNode(ctx, clusterID, node); });
    }
    base::Status ShutdownNode(const base::Context& ctx, const std::string& clusterID,
                              const std::string& node) override {
        return call([&](TalosNodeService& s) { return s.ShutdownNode(ctx, clusterID, node); });
    }
    base::Status UpgradeNode(const base::Context& ctx, const std::string& clusterID,
                             const std::string& node, const std::string& image) override {
        return call(
            [&](TalosNodeService& s) { return s.UpgradeNode(ctx, clusterID, node, image); });
    }

  private:
    // The return type is whatever the forwarded method returns, so one template serves both Status
    // and Result methods. Each such type must be constructible from base::Error, because a load
    // failure is returned through it.
    template <typename F>
    auto call(F&& fn) -> decltype(fn(std::declval<TalosNodeService&>())) {
        // The local result holds a shared_ptr, which keeps the service alive during the call. The
        // mutex is already released at this point, so a slow node operation does not block other
        // callers.
        auto s = service();
        if (!s.ok()) return s.error();
        return fn(**s);
    }

    // service loads the module once; a failed load is kept, so every call reports it.
    base::Result<std::shared_ptr<TalosNodeService>> service() {
        // The lock is held during the load as well: callers that arrive together wait for the
        // first one and then share its outcome, so the module's entry runs at most once per
        // LazyService.
        std::lock_guard lock(m_mu);
        // An empty optional means not tried yet, while one holding an error means tried and
        // failed. That difference is what prevents a second attempt, so a module installed later
        // is not picked up by this object.
        if (!m_loaded) m_loaded = load();
        return *m_loaded;
    }

    base::Result<std::shared_ptr<TalosNodeService>> load() const {
        // The module stays loaded for the life of the process: its service may be held anywhere.
        void* handle = ::dlopen(modulePath(m_moduleName).c_str(), RTLD_NOW | RTLD_LOCAL);
        // dlerror describes the most recent failure and clears it when read, so it is fetched
        // right here, before another dl call can replace the text.
        if (!handle) return base::Error("talos client unavailable: " + std::string(::dlerror()));
        // The cast is unchecked: the symbol in the module must have exactly the ModuleEntry
        // signature, or the call below is undefined.
        auto entry = reinterpret_cast<ModuleEntry>(::dlsym(handle, kModuleEntry));
        if (!entry) return base::Error("talos client unavailable: " + std::string(::dlerror()));
        std::shared_ptr<TalosNodeService> out;
        // The entry reports its result only through out, so a pointer that is still empty
        // afterwards is the sign of failure tested next.
        entry(m_resolver, &out);
        if (!out) return base::Error("talos client unavailable: the module made no service");
        return out;
    }

    // Kept for the first load, which may come long after construction, and handed to the module's
    // entry then.
    const ProfileResolver m_resolver;
    const std::string m_moduleName;
    // Guards m_loaded only; the calls into the loaded service run without it.
    std::mutex m_mu;
    std::optional<base::Result<std::shared_ptr<TalosNodeService>>> m_loaded;  // guarded by m_mu
};

}  // namespace

// A name containing a slash is used as given. A bare name is looked for next to the running
// executable first, and if no readable file is there it is returned unchanged, which leaves the
// search to dlopen's usual library paths.
std::string modulePath(const std::string& moduleName) {
    if (moduleName.find('/') != std::string::npos) return moduleName;
    char exe[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length
    // and not from the buffer alone.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // If the link cannot be read, the executable's directory is unknown and the bare name is the
    // fallback.
    if (n <= 0) return moduleName;
    std::string beside(exe, static_cast<size_t>(n));
    // Adding 1 keeps the slash: for /opt/app/bin/tool and the module name m.so this gives
    // /opt/app/bin/m.so.
    beside = beside.substr(0, beside.rfind('/') + 1) + moduleName;
    return ::access(beside.c_str(), R_OK) == 0 ? beside : moduleName;
}

std::shared_ptr<TalosNodeService> NewLazyClientService(ProfileResolver resolver,
                                                       std::string moduleName) {
    // The caller gets a usable object even when the module is absent; each operation then returns
    // the "talos client unavailable" error.
    return std::make_shared<LazyService>(std::move(resolver), std::move(moduleName));
}

}  // namespace talos
