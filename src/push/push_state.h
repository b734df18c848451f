#pragma once
// What "push.json" holds: the registered phones and the protected Blue Iris
// login of the push worker.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "push/rfc3339.h"
#include "util/result.h"

namespace sv {

// One registered phone.
struct PushPhone {
    std::string Token;
    bool Sandbox = false;
    std::string Name;
    std::string Site;
    std::string SiteName;
    std::string User;
    std::map<std::string, std::string> Cameras;  // camera name -> "off", "ai" or "all"
    Time Updated;

    bool operator==(const PushPhone&) const = default;
};

struct pushState {
    std::vector<PushPhone> Phones;
    std::string Login;  // protected bytes: user name, 0x00, password

    bool operator==(const pushState&) const = default;
};

// The phone as a JSON object, members in the order of the record.
json::Ordered toJSON(const PushPhone& p);
// Reads a phone object: names matched without regard to case, unknown
// members ignored, a member of the wrong type an error.
Result<void> readPhone(const json::Members& v, PushPhone& out);

// "push.json": indented by one space per level, no final line feed, "login"
// as base64 and left out when empty.
std::string encodeState(const pushState& st);
Result<pushState> decodeState(std::string_view text);

}  // namespace sv
