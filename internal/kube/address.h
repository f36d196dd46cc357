// Resource addresses: "type" or "type:namespace", split in the three ways the operations need.
#pragma once

#include <string>
#include <utility>

namespace kube {

// parseKind splits at every ':' and returns the first part as the type and the second as the
// namespace, both trimmed of surrounding white space; further parts are ignored.
std::pair<std::string, std::string> parseKind(const std::string& address);

// splitAddress splits like parseKind but trims neither part (the data operations and the
// facade's event lookup use the parts as typed).
std::pair<std::string, std::string> splitAddress(const std::string& address);

// parseResourceAndNamespace splits at the first ':' only: the namespace is all the text after
// it, further colons included; nothing is trimmed.
std::pair<std::string, std::string> parseResourceAndNamespace(const std::string& address);

}  // namespace kube
