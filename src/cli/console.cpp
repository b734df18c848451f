#include "cli/console.h"

#include <stop_token>

#include "connector/connector.h"
#include "defaults.h"
#include "log/log.h"
#include "service.h"

namespace sv::cli {

int runConsole(const RunOptions& opts) {
    // Never closed or destroyed: the console connector lives until the process
    // ends, and its tasks may still be running when it does.
    auto* c = new Connector;
    c->Dir = opts.Dir;
    c->Hostname = opts.Hostname;
    c->BIAddr = opts.BIAddr;
    c->Logf = logToStderr;
    if (auto r = c->Start(std::stop_token{}); !r) {
        logToStderr(r.error().text());
        return 1;
    }
    logToStderr("status page: http://127.0.0.1:7781");
    const Error e = ServeStatus(*c);
    logToStderr(e.text());
    return 1;
}

Commands programCommands() {
    return Commands{
        .startedByServiceManager = startedByServiceManager,
        .runService = runService,
        .installService = installService,
        .uninstallService = uninstallService,
        .defaultDir = defaultDir,
        .defaultHostname = defaultHostname,
        .run = runConsole,
    };
}

}  // namespace sv::cli
