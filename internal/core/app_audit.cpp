// App's audit operations: recording, listing, export, clear, prune, aggregates and presets.
#include "base/fileutil.h"
#include "base/pathutil.h"
#include "core/app.h"
#include "core/audit_presets.h"
#include "core/config_import.h"
#include "core/store_key.h"

namespace core {

// Keeps App's audit trail and the named filters saved beside it. The log operations go through
// Audit, which may be null: recording, clearing and pruning then succeed without doing anything,
// and reads give empty results. Listing feeds export and the limited aggregates, while aggregates
// without a positive limit stream the log through a builder instead. Exports end in one guarded
// write that refuses the application's own files. Presets do not need Audit; they live in their
// own file under the config directory, and a change loads the whole set, edits it and writes it
// back.
base::Status App::RecordAudit(const base::Context& ctx, const std::string& action,
                              const std::string& clusterID, const std::string& target,
                              const base::Status& result) {
    if (!Audit) return base::ok();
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
    return Audit->Append(ctx, std::move(e));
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

// Without a log the count is 0, the same answer as a prune that had nothing to drop.
base::Result<int> App::PruneAudit(const base::Context& ctx, int keep) {
    if (!Audit) return 0;
    return Audit->Prune(ctx, keep);
}

// Lists the paths an export must not replace, whether or not they exist yet. A new file that the
// application keeps for itself has to be added here, or WriteExportFile will accept it as a
// target.
std::vector<std::string> App::OwnFiles() const {
    const std::string& dir = m_cfg.ConfigDir;
    std::vector<std::string> files = {base::joinPath({dir, "audit.log"}),
                                      base::joinPath({dir, "clusters.json"}),
                                      base::joinPath({dir, storeKeyFileName}),
                                      auditPresetsPath(dir),
                                      SessionPath(),
                                      base::joinPath({dir, kImportJournalName}),
                                      base::joinPath({dir, kInstanceLockName}),
                                      base::joinPath({dir, kInstanceSocketName})};
    // The open log may sit somewhere other than audit.log in the config directory, so its actual
    // path is added too. A duplicate does no harm, as the list is only searched for a match.
    if (Audit) files.push_back(Audit->path());
    return files;
}

// The check against OwnFiles comes before anything on disk is touched, so a refused path leaves
// its neighbours alone as well.
base::Status App::WriteExportFile(const std::string& path, std::string_view data) const {
    // By name, not by file: a save creates or renames over the entry, so an own file that does
    // not exist yet is as much at risk as one that does.
    for (const auto& own : OwnFiles())
        if (base::sameEntry(path, own))
            return base::Error("export path is one of the application's own files: " + path,
                               base::ErrorKind::Invalid);
    // Temporaries of this same save that a crash cut short would pile up beside it otherwise.
    base::removeStaleTemporariesOf(path);
    // Mode 0600 lets only the owner read or write the export.
    return base::writeFileAtomic(path, data, 0600);
}

// Builds the whole text in memory before writing, so a failed listing returns before the target is
// touched. With no log or no matching entries the export is still written, as an empty file.
base::Status App::ExportAudit(const base::Context& ctx, const std::string& path, int limit,
                              const AuditFilter& filter) {
    auto entries = ListAuditFiltered(ctx, limit, filter);
    if (!entries) return entries.error();
    std::string data;
    for (const auto& e : *entries) data += encodeAuditLine(e);
    return WriteExportFile(base::ExpandUserPath(path), data);
}

base::Result<core::AuditSummary> App::AuditSummary(const base::Context& ctx, int limit,
                                                   const AuditFilter& filter) {
    // A null Audit must take this branch, since the scan below dereferences it; the listing then
    // yields no entries and the summary is built from none. With a log, limit 50 lists entries
    // first, while 0 or a negative limit goes on to the scan.
    if (!Audit || limit > 0) {
        auto entries = ListAuditFiltered(ctx, limit, filter);
        if (!entries) return entries.error();
        return BuildAuditSummary(*entries, limit);
    }
    // Over the whole log: count while reading instead of holding every entry.
    AuditSummaryBuilder b(limit);
    auto st = Audit->Scan(ctx, filter, [&](const AuditEntryView& e) { b.add(e); });
    // A scan that fails partway discards the counts gathered so far rather than returning a
    // partial summary.
    if (!st) return st.error();
    return b.take();
}

base::Result<core::AuditTrend> App::AuditTrend(const base::Context& ctx, int limit,
                                               const AuditFilter& filter,
                                               const std::string& bucket) {
    // Same split as in AuditSummary, and the bucket goes to whichever path does the counting, so
    // both group by the same setting.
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
    // Stopping on a load error keeps a preset file that could not be read from being overwritten
    // with a set holding just this one preset.
    if (!set) return set.error();
    (*set)[name] = filter;
    // Assigning by name means that saving an existing name replaces its filter, and the other
    // presets are written back unchanged.
    return writeAuditPresets(path, *set);
}

base::Status App::DeleteAuditPreset(const base::Context& /*ctx*/, const std::string& name) {
    if (name.empty()) return base::Error("preset name is required", base::ErrorKind::Invalid);
    const std::string path = auditPresetsPath(m_cfg.ConfigDir);
    auto set = loadAuditPresets(path);
    if (!set) return set.error();
    // Erasing an unknown name changes nothing and is not an error; the file is still rewritten,
    // and the result is that of the write.
    set->erase(name);
    return writeAuditPresets(path, *set);
}

}  // namespace core
