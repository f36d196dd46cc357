// Standard base64 (RFC 4648 with padding) for the kubeconfig's *-data fields and exec cluster info.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kubeclient {

// base64Encode returns the padded standard encoding of data.
std::string base64Encode(std::string_view data);

// base64Decode returns the decoded bytes, or nothing when text is not valid base64; blanks and
// line breaks inside the text are skipped, as kubeconfig files often wrap long values.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace kubeclient
