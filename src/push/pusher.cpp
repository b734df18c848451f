/*
 * Implements the pusher's construction, state file I/O and token lookup, and Connector's one-time
 * creation of it: the constructor points send at sendToServer, load takes push.json only when it
 * decodes, save writes a temporary file and renames it over push.json, and Connector::pusher
 * builds the single instance after setting the key file.
 */
#include "push/pusher.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "connector/connector.h"
#include "push/protect.h"
#include "util/errno_text.h"
#include "util/utf8_path.h"

namespace sv {

namespace fs = std::filesystem;

pusher::pusher(Connector& owner, std::string statePath) : c(owner), path(std::move(statePath)) {
    send = [this](std::stop_token ctx, const std::vector<pushPush>& pushes) { return sendToServer(ctx, pushes); };
}

void pusher::load() {
    std::ifstream in(utf8Path(path), std::ios::binary);
    if (!in) return;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error leaves the default empty state without any log line.
    if (in.bad()) return;
    auto st2 = decodeState(text);
    // An undecodable file is logged and the state stays empty; the next save replaces the file.
    if (!st2) {
        if (c.Logf) c.Logf("push: " + path + " unreadable: " + st2.error().text());
        return;
    }
    st = std::move(*st2);
}

void pusher::save() {
    std::string data = encodeState(st);
    std::string tmp = path + ".tmp";
    auto fail = [this](const std::string& why) {
        if (c.Logf) c.Logf("push: save: " + why);
    };
    {
        // Cleared so the message reports the errno of this open and not an older one.
        errno = 0;
        std::ofstream out(utf8Path(tmp), std::ios::binary | std::ios::trunc);
        if (!out) return fail("open " + tmp + ": " + errnoText(errno));
        // Owner-only before anything is written into it.
        std::error_code ec;
        fs::permissions(utf8Path(tmp), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out) return fail("write " + tmp + ": " + errnoText(errno));
    }
    std::error_code ec;
    // The rename swaps in the new file in one step, so push.json holds either the old or the new
    // state, never a half-written one.
    fs::rename(utf8Path(tmp), utf8Path(path), ec);
    if (ec) fail("rename " + tmp + " " + path + ": " + ec.message());
}

int pusher::find(std::string_view token) const {
    // An empty token never matches, even a phone stored with an empty token.
    if (token.empty()) return -1;
    for (std::size_t i = 0; i < st.Phones.size(); ++i)
        if (st.Phones[i].Token == token) return static_cast<int>(i);
    return -1;
}

sv::pusher& Connector::pusher() {
    std::call_once(pushOnce_, [this] {
        // The stand-in protection keeps its key beside the state file.
        setProtectKeyFile(pathIn(Dir, "protect.key"));
        auto p = std::make_shared<sv::pusher>(*this, pathIn(Dir, "push.json"));
        p->load();
        // The alert cursor starts at creation time in Unix seconds.
        p->since = std::chrono::duration_cast<std::chrono::seconds>(p->now().time_since_epoch()).count();
        push_ = std::move(p);
    });
    return *push_;
}

}  // namespace sv
