/*
 * Serves the status page and a JSON snapshot over HTTP on loopback port 7781. Each request first
 * has its Host value checked against loopback names. /status.json then gets the snapshot as JSON,
 * and any other path gets the HTML page with a freshly drawn QR code of the pairing URL. The
 * handler holds the connector by reference, so the connector must outlive serving.
 */
#include "page/status_server.h"

#include "http/error.h"
#include "http/server.h"
#include "net/tcp.h"
#include "page/page_html.h"
#include "page/qr_png.h"
#include "util/base64.h"

namespace sv {

bool isLoopbackHost(std::string_view host) {
    std::string_view name = host;
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(1, close - 1);
        std::string_view rest = host.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
    }
    for (char c : port)
        if (c < '0' || c > '9') return false;
    std::string lower;
    // Lowers ASCII letters only; other bytes are compared as they are.
    for (char c : name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return lower == "127.0.0.1" || lower == "localhost" || lower == "::1";
}

http::Handler statusHandler(Connector& c) {
    return [&c](const http::Request& r, http::Response& w) {
        // Any other Host gets 403, even on the loopback socket.
        if (!isLoopbackHost(r.host)) {
            http::replyError(w, "this page only answers at http://127.0.0.1:7781", 403);
            return;
        }
        if (r.path == "/status.json") {
            w.headers.set("Content-Type", "application/json");
            w.write(json::write(toJSON(c.Status())) + "\n");
            return;
        }
        PageModel m;
        // Read afresh for each request, so the page and the JSON path each see their own snapshot.
        m.S = c.Status();
        m.Key = pairingKey(m.S.PairURL);
        m.V = kVersion;
        if (!m.S.PairURL.empty()) {
            // A failed QR encoding leaves QR empty, so the page still renders, with the key only.
            if (auto png = qrPNG(m.S.PairURL)) m.QR = base64(*png);
        }
        w.headers.set("Content-Type", "text/html; charset=utf-8");
        w.write(renderPage(m));
    };
}

Error serveStatusOn(Connector& c, net::Listener& listener, TaskGroup& tasks) {
    return http::serve(listener, statusHandler(c), http::ServerOptions{}, tasks);
}

Error ServeStatus(Connector& c) {
    // Only the loopback address is bound, so other machines cannot reach the listener.
    auto listener = net::listenTcp("127.0.0.1:7781");
    if (!listener) return listener.error();
    // Lives as long as the process: connections may outlast any scope here.
    static TaskGroup* tasks = new TaskGroup;
    return serveStatusOn(c, **listener, *tasks);
}

}  // namespace sv
