// The Hubble view's flow rows and its limit field.
#include "ui/hubble/hubble_text.h"

#include <fmt/format.h>

#include "ui/common/helpers.h"

namespace ui::hubble {

std::int64_t hubbleLimit(const std::string& text) {
    auto n = parseInt(text);
    return n ? *n : kDefaultFlowLimit;
}

std::string flowMark(const std::string& verdict) {
    return verdict == "DROPPED" ? "❌" : "✅";
}

std::string flowRow(const kube::HubbleFlow& f) {
    return fmt::format("{} {} → {} | {} | {} | {}", flowMark(f.Verdict), f.Src, f.Dst, f.Protocol,
                       f.Verdict, f.Summary);
}

}  // namespace ui::hubble
