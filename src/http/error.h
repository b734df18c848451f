#pragma once
// The plain-text error reply, as Go's http.Error writes it.
#include <string_view>

#include "http/headers.h"

namespace sv::http {

// Removes Content-Length, sets Content-Type "text/plain; charset=utf-8" and
// "X-Content-Type-Options: nosniff", sets the status; body = message + "\n".
void replyError(Response& w, std::string_view message, int status);

}  // namespace sv::http
