// The text of OpenSSL's last failure.
#include "base/openssl_error.h"

#include <openssl/err.h>

namespace base {

std::string opensslError(std::string_view fallback) {
    unsigned long code = ERR_get_error();
    if (code == 0) return std::string(fallback);
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    ERR_clear_error();
    return buf;
}

}  // namespace base
