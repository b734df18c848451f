// Serves the status page of a connector whose overlay node waits to be
// paired, for browser tests:
//   status_page_demo --listen 127.0.0.1:PORT --pair-url URL [--hostname NAME]
#include <iostream>

#include "connector/connector.h"
#include "fixtures/fake_node.h"
#include "fixtures/temp_dir.h"
#include "net/tcp.h"
#include "page/status_server.h"

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:0", pairURL, hostname = "bi-demo";
    // Flags are read in pairs, so a trailing flag with no value is ignored and an unknown flag
    // skips its value too. For example, "--x 1 --listen A" sets only listen to A.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--listen") listen = argv[i + 1];
        else if (a == "--pair-url") pairURL = argv[i + 1];
        else if (a == "--hostname") hostname = argv[i + 1];
    }
    auto node = std::make_shared<sv::testing::FakeNode>();
    sv::overlay::NodeStatus st;
    // The fake node reports a login-waiting state whose auth URL is the given pair URL, so the
    // page shows a node that waits to be paired.
    st.backendState = "NeedsLogin";
    st.authURL = pairURL;
    node->setStatus(st);

    sv::Connector c;
    c.Dir = sv::testing::tempDir("page-demo").string();
    c.Hostname = hostname;
    c.BIAddr = "127.0.0.1:1";
    c.Logf = sv::logToStderr;
    c.NodeFactory = sv::testing::factoryFor(node);
    if (auto r = c.Start({}); !r) {
        std::cerr << r.error().text() << "\n";
        return 1;
    }
    auto l = sv::net::listenTcp(listen);
    if (!l) {
        std::cerr << l.error().text() << "\n";
        return 1;
    }
    // The listener's real address is printed because --listen may ask for port 0.
    std::cout << "status page at http://" << (*l)->addr() << "/" << std::endl;
    sv::TaskGroup tasks;
    // serveStatusOn's error text is printed, and the program exits with 1 whenever that call
    // returns.
    std::cerr << sv::serveStatusOn(c, **l, tasks).text() << "\n";
    return 1;
}
