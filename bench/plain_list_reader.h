// A reader of pod lists that shares no code with the product: a plain OpenSSL client and
// Boost.JSON's basic_parser, keeping of each pod only what a row shows. The list benchmark's floor.
#pragma once

#include <string>

namespace bench {

// readPodList lists the pods of ns from the server the kubeconfig at path names (its server URL,
// certificate authority file and token, as the test API server writes them), the peer verified,
// and returns how many pods it read; -1 after saying why on standard error.
long readPodList(const std::string& kubeconfigPath, const std::string& ns);

}  // namespace bench
