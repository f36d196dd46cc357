// Audit presets: named audit filters kept in "audit-presets.json".
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/audit_store.h"

namespace core {

// AuditPreset is a named filter as the preset operations hand it out.
struct AuditPreset {
    std::string Name;
    AuditFilter Filter;

    bool operator==(const AuditPreset&) const = default;
};

using AuditPresetSet = std::map<std::string, AuditFilter>;

// kAuditPresetsLimit bounds the read of "audit-presets.json": thousands of presets.
inline constexpr size_t kAuditPresetsLimit = 4u << 20;

// auditPresetsPath returns configDir + "/audit-presets.json" passed through ExpandUserPath.
std::string auditPresetsPath(const std::string& configDir);

// decodeAuditPresets reads the file's object of filters (keys matched ignoring case, null as
// none). Fails with "decode presets: " and the cause.
base::Result<AuditPresetSet> decodeAuditPresets(std::string_view text);

// encodeAuditPresets writes the set indented by two blanks, names in byte order, every filter
// with its four keys, no final newline ("{}" for none).
std::string encodeAuditPresets(const AuditPresetSet& presets);

// loadAuditPresets reads and decodes the file; a missing file is an empty set. Read failures
// come back unchanged, decode failures as for decodeAuditPresets.
base::Result<AuditPresetSet> loadAuditPresets(const std::string& path);

// writeAuditPresets replaces the file atomically (mode 0600); failures come back unchanged.
base::Status writeAuditPresets(const std::string& path, const AuditPresetSet& presets);

}  // namespace core
