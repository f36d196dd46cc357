// The TLS settings of a kubeconfig: the roots, the client certificate, the name the server's
// certificate must hold, and the TLS of an https proxy.
#pragma once

#include <memory>
#include <string>

#include <openssl/types.h>

#include <boost/asio/ssl/context.hpp>

#include "base/error.h"
#include "kubeclient/kubeconfig.h"
#include "kubeclient/server_url.h"

namespace kubeclient {

// serverTlsContext returns the TLS context of cfg's server: its roots (the system's when cfg
// names none) unless insecure, and its client certificate. Fails on roots or a key that cannot be
// used, and on roots beside the insecure flag.
base::Result<std::shared_ptr<boost::asio::ssl::context>> serverTlsContext(const RestConfig& cfg);

// proxyTlsContext returns the TLS context of an https proxy: checked against the kubeconfig's
// roots (the system's when it names none), and always, whatever the insecure flag says.
base::Result<std::shared_ptr<boost::asio::ssl::context>> proxyTlsContext(const RestConfig& cfg);

// expectServerName makes session send and check the server's name: tls-server-name, else the
// server's host (an IP address checked as one).
void expectServerName(SSL* session, const RestConfig& cfg, const ServerURL& url);

// useCredentialCert puts an exec plugin's client certificate and key on one TLS session.
base::Status useCredentialCert(SSL* session, const std::string& certPem, const std::string& keyPem);

}  // namespace kubeclient
