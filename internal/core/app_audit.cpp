// App's audit operations: recording, listing, export, clear, prune, aggregates and presets.
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/pathutil.h"
#include "core/app.h"
#include "core/audit_presets.h"
#include "core/store_key.h"

namespace core {
namespace {

// sameFile reports whether both paths name one existing file.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void App::RecordAudit(const base::Context& ctx, const std::string& action,
                      const std::string& clusterID, const std::string& target,
                      const base::Status& result) {
    if (!Audit) return;
    AuditEntry e;
    e.Action = action;
    e.ClusterID = clusterID;
    e.Target = target;
    if (result.ok()) {
        e.Outcome = "ok";
    } else {
        e.Outcome = "error";
        e.Message = result.error().text();
    }
    // Recording must never get in the way of the operation it records.
    (void)Audit->Append(ctx, std::move(e));
}

base::Result<std::vector<AuditEntry>> App::ListAudit(const base::Context& ctx, int limit) {
    if (!Audit) return std::vector<AuditEntry>{};
    return Audit->List(ctx, limit);
}

base::Result<std::vector<AuditEntry>> App::ListAuditFiltered(const base::Context& ctx, int limit,
                                                             const AuditFilter& filter) {
    if (!Audit) return std::vector<AuditEntry>{};
    return Audit->ListFiltered(ctx, limit, filter);
}

base::Status App::ClearAudit(const base::Context& ctx) {
    if (!Audit) return base::ok();
    return Audit->Clear(ctx);
}

base::Result<int> App::PruneAudit(const base::Context& ctx, int keep) {
    if (!Audit) return 0;
    return Audit->Prune(ctx, keep);
}

std::vector<std::string> App::OwnFiles() const {
    const std::string& dir = m_cfg.ConfigDir;
    std::vector<std::string> files = {
        base::joinPath({dir, "audit.log"}), base::joinPath({dir, "clusters.json"}),
        base::joinPath({dir, storeKeyFileName}), auditPresetsPath(dir), SessionPath()};
    if (Audit) files.push_back(Audit->path());
    return files;
}

base::Status App::ExportAudit(const base::Context& ctx, const std::string& path, int limit,
                              const AuditFilter& filter) {
    auto entries = ListAuditFiltered(ctx, limit, filter);
    if (!entries) return entries.error();
    const std::string target = base::ExpandUserPath(path);
    // Truncating one of our own files would destroy it: the log beyond the exported entries,
    // the profiles, their key, the presets or the session.
    for (const auto& own : OwnFiles())
        if (sameFile(target, own))
            return base::Error("export path is one of the application's own files: " + target,
                               base::ErrorKind::Invalid);

    std::string data;
    for (const auto& e : *entries) data += encodeAuditLine(e);
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return base::osError("open", target, errno);
    std::string_view rest = data;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return base::osError("write", target, err);
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
    return base::ok();
}

base::Result<core::AuditSummary> App::AuditSummary(const base::Context& ctx, int limit,
                                                   const AuditFilter& filter) {
    if (!Audit || limit > 0) {
        auto entries = ListAuditFiltered(ctx, limit, filter);
        if (!entries) return entries.error();
        return BuildAuditSummary(*entries, limit);
    }
    // Over the whole log: count while reading instead of holding every entry.
    AuditSummaryBuilder b(limit);
    auto st = Audit->Scan(ctx, filter, [&](const AuditEntryView& e) { b.add(e); });
    if (!st) return st.error();
    return b.take();
}

base::Result<core::AuditTrend> App::AuditTrend(const base::Context& ctx, int limit,
                                               const AuditFilter& filter,
                                               const std::string& bucket) {
    if (!Audit || limit > 0) {
        auto entries = ListAuditFiltered(ctx, limit, filter);
        if (!entries) return entries.error();
        return BuildAuditTrend(*entries, limit, bucket);
    }
    AuditTrendBuilder b(limit, bucket);
    auto st = Audit->Scan(ctx, filter, [&](const AuditEntryView& e) { b.add(e); });
    if (!st) return st.error();
    return b.take();
}

base::Result<std::vector<AuditPreset>> App::ListAuditPresets(const base::Context& /*ctx*/) {
    auto set = loadAuditPresets(auditPresetsPath(m_cfg.ConfigDir));
    if (!set) return set.error();
    std::vector<AuditPreset> out;
    out.reserve(set->size());
    // The set is a std::map: already in ascending byte order of the names.
    for (auto& [name, filter] : *set) out.push_back(AuditPreset{name, filter});
    return out;
}

base::Status App::SaveAuditPreset(const base::Context& /*ctx*/, const std::string& name,
                                  const AuditFilter& filter) {
    if (name.empty()) return base::Error("preset name is required", base::ErrorKind::Invalid);
    const std::string path = auditPresetsPath(m_cfg.ConfigDir);
    auto set = loadAuditPresets(path);
    if (!set) return set.error();
    (*set)[name] = filter;
    return writeAuditPresets(path, *set);
}

base::Status App::DeleteAuditPreset(const base::Context& /*ctx*/, const std::string& name) {
    if (name.empty()) return base::Error("preset name is required", base::ErrorKind::Invalid);
    const std::string path = auditPresetsPath(m_cfg.ConfigDir);
    auto set = loadAuditPresets(path);
    if (!set) return set.error();
    set->erase(name);
    return writeAuditPresets(path, *set);
}

}  // namespace core
