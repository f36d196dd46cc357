// Standard base64 (RFC 4648 with padding): kubeconfig *-data fields, Secret data, bundles.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// base64Encode returns the padded standard encoding of data.
std::string base64Encode(std::string_view data);

// base64Decode returns the decoded bytes, or nothing when text is not valid base64; blanks and
// line breaks inside the text are skipped, as kubeconfig files often wrap long values.
std::optional<std::string> base64Decode(std::string_view text);

// base64DecodePrefix returns the bytes decoded before the first fault of text (possibly none):
// a bad character, a cut quantum or padding that does not close the text. Line breaks are
// skipped.
std::string base64DecodePrefix(std::string_view text);

}  // namespace base
