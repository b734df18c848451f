/*
 * Builds the status page as one HTML string. It starts with a fixed head holding the styles and a
 * five-second auto-refresh, then adds cards for the node state, the BIAddr lookup and the phone
 * list. Every value taken from the model goes through htmlEscape. pairingKey cuts the short key
 * out of the pairing URL so it can be typed by hand next to the QR image.
 */
#include "page/page_html.h"

namespace sv {

// Example: "login/ab12" gives "ab12". Text with no slash is returned whole, and a trailing slash
// gives an empty key.
std::string pairingKey(std::string_view pairURL) {
    auto slash = pairURL.rfind('/');
    if (slash == std::string_view::npos) return std::string(pairURL);
    return std::string(pairURL.substr(slash + 1));
}

// Replaces the five HTML-special characters and '+' with entities, and NUL with a fixed three-byte
// sequence. Every other byte, non-ASCII included, passes through unchanged. Example: "a<b&c"
// becomes "a&lt;b&amp;c". The reserve only covers the unescaped size.
std::string htmlEscape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&#34;"; break;
            case '\'': out += "&#39;"; break;
            case '+': out += "&#43;"; break;
            case '\0': out += "\xEF\xBF\xBD"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

// Fixed start of every page. The refresh meta makes the browser reload every 5 seconds, so the
// page follows state changes without any script.
constexpr const char* kHead = R"(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="refresh" content="5">
<title>Velquor Sorvane Connector</title>
<style>
body{margin:0;padding:24px;background:#0d1b2a;color:#e8eef5;font-family:system-ui,"Segoe UI",sans-serif;font-size:18px;line-height:1.5}
h1{font-size:28px;margin:0 0 4px 0}
.card{background:#16263a;border-radius:14px;padding:18px 20px;margin:16px 0;max-width:640px}
.muted{color:#9fb0c3}
.ok{color:#5fd38d}
.warn{color:#ffcc4d}
.err{color:#ff7a7a}
img.qr{background:#fff;padding:10px;border-radius:10px}
td{padding:2px 14px 2px 0}
code{font-size:15px;word-break:break-all}
</style>
</head>
<body>
<h1>Velquor Sorvane Connector</h1>
)";

}  // namespace

std::string renderPage(const PageModel& m) {
    const sv::Status& s = m.S;
    std::string h = kHead;
    // Reserves room for the QR's base64 text plus about 2 KB for the rest; appends beyond that
    // still work, only with reallocation.
    h.reserve(h.size() + m.QR.size() + 2048);
    h += "<div class=\"muted\">" + htmlEscape(s.Hostname) + " \xC2\xB7 connector " + htmlEscape(m.V) + "</div>\n";

    h += "<div class=\"card\">\n";
    // The first card has three outcomes. NeedsLogin shows the pairing steps, the QR code and the
    // key. Running shows the own IP and, when known, the user. Any other state shows the state
    // text itself and the error, if one is set.
    if (s.State == "NeedsLogin") {
        h += "<b class=\"warn\">Waiting to be paired</b>\n";
        h += "<p>On your phone, open Sorvane \xE2\x86\x92 installer mode \xE2\x86\x92 <b>Add a camera computer</b>, "
             "and scan this code.</p>\n";
        // An empty QR, whether from a failed encoding or no URL, leaves out the image but still
        // shows the key.
        if (!m.QR.empty())
            h += "<img class=\"qr\" src=\"data:image/png;base64," + htmlEscape(m.QR) +
                 "\" width=\"280\" height=\"280\" alt=\"Pairing code\">\n";
        h += "<p class=\"muted\">Or type this into the phone:<br><code>" + htmlEscape(m.Key) + "</code></p>\n";
    } else if (s.State == "Running") {
        h += "<b class=\"ok\">Connected to Velquor</b>\n<div class=\"muted\">as " + htmlEscape(s.IP);
        if (!s.User.empty()) h += ", site " + htmlEscape(s.User);
        h += "</div>\n";
    } else {
        h += "<b class=\"warn\">" + htmlEscape(s.State) + "</b>\n";
        if (!s.Error.empty()) h += "<p class=\"err\">" + htmlEscape(s.Error) + "</p>\n";
    }
    h += "</div>\n";

    h += "<div class=\"card\">\n<b>Blue Iris</b><br>\n";
    // An empty BIAddr counts as not found, and BIError is shown as the reason.
    if (!s.BIAddr.empty())
        h += "<span class=\"ok\">Found at " + htmlEscape(s.BIAddr) + "</span>\n";
    else
        h += "<span class=\"err\">Not found. " + htmlEscape(s.BIError) + "</span>\n";
    h += "</div>\n";

    // Conns counts connections since start, regardless of how many phones are listed below it.
    h += "<div class=\"card\">\n<b>Phones</b> <span class=\"muted\">(" + std::to_string(s.Conns) +
         " connections since start)</span>\n";
    if (!s.Phones.empty()) {
        h += "<table>\n";
        for (const auto& p : s.Phones) {
            h += "<tr><td>" + htmlEscape(p.Name) + "</td><td>";
            h += p.Online ? "<span class=\"ok\">online</span>" : "<span class=\"muted\">offline</span>";
            h += "</td><td class=\"muted\">" + htmlEscape(p.Path) + "</td></tr>\n";
        }
        h += "</table>\n";
    } else {
        h += "<p class=\"muted\">None yet.</p>\n";
    }
    h += "</div>\n</body>\n</html>\n";
    return h;
}

}  // namespace sv
