// Reading "audit.log": line splitting and lenient per-line decoding of audit entries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "core/audit_store.h"

namespace core {

// AuditLineDecoder decodes one line into a view of its six fields. A line that is not a JSON
// object of string (or null) fields is refused; null and objects without known keys give
// empty fields. Keys match ignoring case, unknown keys are ignored, the last duplicate wins.
// The view stays valid until the next call.
class AuditLineDecoder final {
  public:
    bool decode(std::string_view line, AuditEntryView& out);

  private:
    enum class Fast { Accepted, Unsure };
    Fast decodeFast(std::string_view line, AuditEntryView& out);
    bool decodeFull(std::string_view line, AuditEntryView& out);

    std::string m_scratch;                // unescaped strings of the current line
    std::array<std::string, 6> m_fields;  // the full decoder's values
};

// kAuditMaxLine is the longest line read, counting its newline; longer lines are skipped.
inline constexpr size_t kAuditMaxLine = size_t{1} << 20;

// readAuditLog calls fn, in file order, with each line of the file that decodes (a carriage
// return before the newline dropped, a last line without newline counted, over-long lines
// skipped). A missing file gives no calls and no error. Fails with "open audit log: " or
// "scan audit log: ".
base::Status readAuditLog(const std::string& path,
                          const std::function<void(const AuditEntryView&)>& fn);

// readAuditLogLines is readAuditLog that also hands over each decoded line as read (without its
// newline and carriage return) and the file offset where it starts, valid during the call; with
// skipped set it also counts the lines that were not handed over (undecodable or over-long).
base::Status readAuditLogLines(
    const std::string& path,
    const std::function<void(const AuditEntryView&, std::string_view line, uint64_t offset)>& fn,
    size_t* skipped = nullptr);

// readAuditLogNewestFirst calls fn with the lines readAuditLog would give, newest first, and
// stops as soon as fn returns false: a read of the newest entries costs what they take, not
// what the whole log takes. Lines and failures as for readAuditLogLines.
base::Status readAuditLogNewestFirst(
    const std::string& path,
    const std::function<bool(const AuditEntryView&, std::string_view line, uint64_t offset)>& fn);

}  // namespace core
