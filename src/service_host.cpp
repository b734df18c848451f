/*
 * Runs the connector under the service manager, apart from the Windows calls. execute reports
 * StartPending, starts a Connector and reports Running. It then takes the change requests the
 * dispatcher pushes into ChangeRequests until a stop or shutdown, or until the stream ends.
 * ChangeRequests is a queue guarded by a mutex, with a condition variable: push wakes one waiter
 * and close wakes all. Status reports go out through the StatusSink callback.
 */
#include "service_host.h"

#include <filesystem>
#include <memory>
#include <stop_token>
#include <thread>

#include "defaults.h"
#include "log/file_log.h"
#include "util/make_dirs.h"
#include "util/utf8_path.h"

namespace sv::svc {

void ChangeRequests::push(ChangeRequest r) {
    {
        std::lock_guard lock(mu_);
        q_.push_back(r);
    }
    cv_.notify_one();
}

void ChangeRequests::close() {
    {
        std::lock_guard lock(mu_);
        closed_ = true;
    }
    cv_.notify_all();
}

std::optional<ChangeRequest> ChangeRequests::next() {
    std::unique_lock lock(mu_);
    // Blocks until a request arrives or the stream is closed. After close, requests already queued
    // are still handed out before nullopt.
    cv_.wait(lock, [this] { return closed_ || !q_.empty(); });
    if (q_.empty()) return std::nullopt;
    ChangeRequest r = q_.front();
    q_.pop_front();
    return r;
}

ServiceEnv programServiceEnv() {
    return ServiceEnv{defaultDir(), defaultHostname(), {}, [](Connector& c) { return ServeStatus(c); }};
}

ExecuteResult service::Execute(const std::vector<std::string>&, ChangeRequests& r,
                               const StatusSink& changes) const {
    return execute(programServiceEnv(), r, changes);
}

ExecuteResult execute(const ServiceEnv& env, ChangeRequests& r, const StatusSink& changes) {
    changes({State::StartPending, 0, 0});

    // A failure shows later, in Start.
    (void)makeDirs(env.Dir);
    LogFunc logf = [](std::string_view) {};
    // Without a log file the no-op logger stays, so start errors are not recorded anywhere.
    if (auto log = FileLog::open(pathUtf8(utf8Path(env.Dir) / "connector.log"))) logf = FileLog::func(*log);

    std::stop_source ctx;  // ended on every way out
    auto c = std::make_shared<Connector>();
    c->Dir = env.Dir;
    c->Hostname = env.Hostname;
    c->Logf = logf;
    c->NodeFactory = env.NodeFactory;
    // A start failure reports exit code 1 as a Win32 code, not a service-specific one.
    if (auto started = c->Start(ctx.get_token()); !started) {
        logf("start: " + started.error().text());
        ctx.request_stop();
        return {false, 1};
    }

    // The status page's failure is logged; the service goes on without it.
    std::thread([c, serve = env.ServeStatus, logf] {
        const Error e = serve(*c);
        logf("status page: " + e.text());
    }).detach();

    changes({State::Running, kAcceptStop | kAcceptShutdown, 0});
    while (auto req = r.next()) {
        switch (req->Cmd) {
            case kControlStop:
            case kControlShutdown:
                changes({State::StopPending, 0, 0});
                ctx.request_stop();
                c->Close();
                return {false, 0};
            case kControlInterrogate:
                // An interrogation answers with the status that was last reported when the request
                // was queued.
                changes(req->CurrentStatus);
                break;
            default:
                break;
        }
    }
    // Reached when the request stream is closed: the token is stopped and a normal exit is
    // reported.
    ctx.request_stop();
    return {false, 0};
}

}  // namespace sv::svc
