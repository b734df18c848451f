/*
 * Checks a user name and password with Blue Iris's two-step JSON login. A bare login command
 * returns a session, a second command sends the MD5 digest of user, session and password, and a
 * logout then ends the session. Each command is posted with a 5 s, 1 MiB limit and its reply
 * decoded by decodeBlueIrisReply; a failed post or decode returns that error unchanged.
 */
#include "admin/blueiris_login.h"

#include "connector/blueiris_http.h"
#include "util/digest.h"

namespace sv {

namespace {

constexpr BlueIrisLimits kLoginLimits{std::chrono::seconds(5), 1 << 20};

Result<json::Value> command(const std::string& address, const json::Value& cmd) {
    auto body = postBlueIris(address, json::write(cmd), kLoginLimits);
    if (!body) return body.error();
    return decodeBlueIrisReply(*body);
}

}  // namespace

std::string loginDigest(const std::string& user, const std::string& session, const std::string& password) {
    return md5Hex(user + ":" + session + ":" + password);
}

Result<BlueIrisLoginResult> BlueIrisLogin(const std::string& address, const std::string& user,
                                          const std::string& password) {
    if (address.empty()) return Error("Blue Iris wasn't found on this PC");

    auto first = command(address, {{"cmd", "login"}});
    if (!first) return first.error();
    auto s = first->find("session");
    // A missing, non-string or empty session ends the check with an error before any credentials
    // are sent, and no logout follows.
    if (s == first->end() || !s->is_string() || s->get_ref<const std::string&>().empty())
        return Error("Blue Iris didn't start a session");
    std::string session = s->get<std::string>();

    auto second = command(address, {{"cmd", "login"}, {"session", session},
                                    {"response", loginDigest(user, session, password)}});
    if (!second) return second.error();

    BlueIrisLoginResult out;
    auto r = second->find("result");
    // Only a result of exactly "success" counts as accepted; any other result, or none, is a
    // refusal and not an error. admin stays false unless data.admin is a boolean true.
    if (r != second->end() && r->is_string() && r->get_ref<const std::string&>() == "success") {
        out.accepted = true;
        auto d = second->find("data");
        if (d != second->end() && d->is_object()) {
            auto a = d->find("admin");
            out.admin = a != d->end() && a->is_boolean() && a->get<bool>();
        }
    }
    // The session is ours to end, whatever the answer; its outcome changes nothing.
    (void)command(address, {{"cmd", "logout"}, {"session", session}});
    return out;
}

}  // namespace sv
