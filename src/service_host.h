#pragma once
// The service's life under the service control manager, apart from the
// Windows calls: the status reports, the change requests and what the
// connector does on each. service_windows.cpp connects it to the dispatcher.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "connector/connector.h"
#include "overlay/overlay_node.h"

namespace sv::svc {

// Service states, controls and accepted controls: the Windows API's values.
enum class State : std::uint32_t { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };
inline constexpr std::uint32_t kAcceptStop = 0x1;      // SERVICE_ACCEPT_STOP
inline constexpr std::uint32_t kAcceptShutdown = 0x4;  // SERVICE_ACCEPT_SHUTDOWN
inline constexpr std::uint32_t kControlStop = 1;       // SERVICE_CONTROL_STOP
inline constexpr std::uint32_t kControlInterrogate = 4;
inline constexpr std::uint32_t kControlShutdown = 5;

// One status report; check point and wait hint are always zero.
struct ServiceStatus {
    svc::State State = svc::State::Stopped;
    std::uint32_t Accepts = 0;
    std::uint32_t Win32ExitCode = 0;
    bool operator==(const ServiceStatus&) const = default;
};

// One change request, with the status last reported when it came.
struct ChangeRequest {
    std::uint32_t Cmd = 0;
    ServiceStatus CurrentStatus;
};

// The incoming stream of change requests: the dispatcher's handler pushes,
// Execute takes them one at a time, in order.
class ChangeRequests {
public:
    void push(ChangeRequest r);
    // Ends the stream: next() answers nothing once the queue is empty.
    void close();
    // Waits for the next request; nothing when the stream has ended.
    std::optional<ChangeRequest> next();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<ChangeRequest> q_;
    bool closed_ = false;
};

// The outgoing stream of status reports.
using StatusSink = std::function<void(const ServiceStatus&)>;

struct ExecuteResult {
    bool ServiceSpecific = false;
    std::uint32_t ExitCode = 0;
};

// What the service runs with. The program's: the defaults, its own overlay
// node and the real status page; tests put their own.
struct ServiceEnv {
    std::string Dir;
    std::string Hostname;
    overlay::Factory NodeFactory;                   // empty: the program's node
    std::function<Error(Connector&)> ServeStatus;  // returns only on failure
};
ServiceEnv programServiceEnv();

// The service handler; it holds no data.
struct service {
    ExecuteResult Execute(const std::vector<std::string>& args, ChangeRequests& r,
                          const StatusSink& changes) const;
};

// Execute on the given environment. The connector lives as long as the
// status page task, which may outlast this call.
ExecuteResult execute(const ServiceEnv& env, ChangeRequests& r, const StatusSink& changes);

}  // namespace sv::svc
