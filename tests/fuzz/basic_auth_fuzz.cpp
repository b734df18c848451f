// The Basic credentials parser on any Authorization header value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/basic_auth.h"
#include "util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string value(reinterpret_cast<const char*>(data), size);
    sv::http::Request r;
    r.headers.set("Authorization", value);
    auto creds = sv::http::basicAuth(r);
    if (!creds) return 0;
    // Only the "Basic " scheme, in any case, reads as credentials.
    if (value.size() < 6 || !sv::http::equalFold(value.substr(0, 6), "Basic ")) std::abort();
    // The user name ends at the first colon; the password keeps the rest.
    if (creds->user.find(':') != std::string::npos) std::abort();
    // What was read is what an encoder of those credentials sends.
    sv::http::Request again;
    again.headers.set("Authorization", "Basic " + sv::base64(creds->user + ":" + creds->password));
    auto back = sv::http::basicAuth(again);
    if (!back || back->user != creds->user || back->password != creds->password) std::abort();
    return 0;
}
