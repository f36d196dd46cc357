// Who a request says it comes from: the kubeconfig user's credential (token, token file, exec
// plugin, basic) and impersonation, and what is withheld from a plain http server.
#pragma once

#include <boost/beast/http/fields.hpp>

#include "base/context.h"
#include "base/error.h"
#include "kubeclient/kubeconfig.h"

namespace kubeclient {

// withholdCredentials drops what would go in clear text to a plain http server: the token, basic
// credentials and the exec plugin (which then never runs), and the client certificate, which
// only TLS can present. Returns whether there was any.
bool withholdCredentials(RestConfig& cfg);

// authorizeRequest sets the Authorization header of cfg's credential (bearer token, token file,
// exec plugin or basic; refresh runs the plugin anew) and the impersonation headers. A token
// from a file or a plugin that holds a control character is refused.
base::Status authorizeRequest(const base::Context& ctx, const RestConfig& cfg,
                              boost::beast::http::fields& headers, bool refresh);

}  // namespace kubeclient
