#pragma once
// The three VPN commands of the web interface. The entry points take the dispatcher's whole
// call, start the command's task on the app's runtime and return at once; the task reads the
// arguments, runs the body and replies once. The bodies run on a task (they wait for blocking
// jobs) and need SingBoxState (and, for a connect, DomainState) registered in the app.
//
//   vpn_connect {"subscriptionUrl", "bypassRu", "excludedApps", "excludedDomains",
//                "preferredRelayHost" (text, null or absent)} -> null or an error text
//   vpn_disconnect {} -> null (or the poisoned-lock text)
//   vpn_status {} -> {"running": bool, "connecting": bool}

#include "base/result.h"
#include "core/app_handle.h"
#include "core/ipc.h"
#include "engine/connect.h"
#include "engine/process.h"
#include "engine/state.h"

#include <functional>

namespace tolvex::engine {

// What the commands do to the engine: the connect routine and the stop. Tests replace them.
struct EngineCalls {
    std::function<StartOutcome(const AppHandle&, const StartRequest&)> start = engine::start;
    std::function<void(const AppHandle&)> stop = platform_stop;
};

// The reply text's head when the start job ended abnormally; the pool's description follows.
inline constexpr std::string_view kStartJobFailed = "spawn_blocking failed: ";

Result<void> vpn_connect_body(const AppHandle& app, StartRequest request,
                              const EngineCalls& engine = EngineCalls());
Result<void> vpn_disconnect_body(const AppHandle& app, const EngineCalls& engine = EngineCalls());
VpnStatus vpn_status_body(const AppHandle& app);

void vpn_connect(IpcCall call);
void vpn_disconnect(IpcCall call);
void vpn_status(IpcCall call);

} // namespace tolvex::engine
