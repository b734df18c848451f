#pragma once
#include <string>

#include "util/result.h"

namespace sv {

struct BlueIrisLoginResult {
    bool accepted = false;
    bool admin = false;  // only ever true together with accepted
};

// Checks a user name and password with Blue Iris's login handshake and logs
// out again. An error means Blue Iris gave no usable answer; a refused login
// is accepted = false.
Result<BlueIrisLoginResult> BlueIrisLogin(const std::string& address, const std::string& user,
                                          const std::string& password);

// The login response: MD5 of "user:session:password" as lowercase hex.
std::string loginDigest(const std::string& user, const std::string& session, const std::string& password);

}  // namespace sv
