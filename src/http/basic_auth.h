#pragma once
// HTTP Basic credentials from the Authorization header.
#include <optional>
#include <string>

#include "http/headers.h"

namespace sv::http {

struct BasicCredentials {
    std::string user, password;
};

// "Basic" (any case), one space, standard base64 of "user:password"; the user
// ends at the first ':'. nullopt when missing or malformed.
std::optional<BasicCredentials> basicAuth(const Request& r);

}  // namespace sv::http
