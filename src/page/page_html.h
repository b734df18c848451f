#pragma once
#include <string>
#include <string_view>

#include "connector/connector.h"

namespace sv {

inline constexpr const char* kVersion = "0.4.0";

// What the page shows: the snapshot, the QR code (PNG in base64, or empty),
// the pairing key and the connector's version.
struct PageModel {
    sv::Status S;
    std::string QR;
    std::string Key;
    std::string V;
};

// The part of the pairing URL after its last "/".
std::string pairingKey(std::string_view pairURL);

// Escapes text for HTML the way the page's template engine does.
std::string htmlEscape(std::string_view s);

std::string renderPage(const PageModel& m);

}  // namespace sv
