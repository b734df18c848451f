/*
 * Reads the host name through Boost.Asio and turns any error into an empty string.
 */
#include "hostname.h"

#include <boost/asio/ip/host_name.hpp>
#include <boost/system/system_error.hpp>

namespace sv {

std::string readOSHostName() {
    boost::system::error_code ec;
    std::string name = boost::asio::ip::host_name(ec);
    if (ec) return "";
    return name;
}

}  // namespace sv
