#include "http/error.h"

namespace sv::http {

void replyError(Response& w, std::string_view message, int status) {
    // A length set earlier belongs to other content; the server sets the
    // right one.
    w.headers.del("Content-Length");
    w.headers.set("Content-Type", "text/plain; charset=utf-8");
    w.headers.set("X-Content-Type-Options", "nosniff");
    w.status = status;
    w.body.append(message);
    w.body.push_back('\n');
}

}  // namespace sv::http
