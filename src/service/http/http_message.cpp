// Header lookup of HttpRequest.
#include "kestrane/service/http/http_message.h"

#include <strings.h>

namespace kestrane::service {

std::string HttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    }
    return {};
}

}  // namespace kestrane::service
