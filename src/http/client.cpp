#include "http/client.h"

namespace sv::http {

Result<ClientResponse> send(const ClientOptions&, const ClientRequest& req, std::stop_token) {
    return Error("not implemented yet: " + req.url);
}

}  // namespace sv::http
