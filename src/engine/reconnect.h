#pragma once
// What the two automatic reconnects (after sleep, and at start-up from the VPN-restore record)
// share: the events that tell the web interface, the network readiness probe, the check that
// the user has not cancelled, the start with its outcome recorded in SingBoxState, and the
// workers' launch with the give-up of a reconnect that fails. Every automatic reconnect makes the
// connection the user last made: the same relay host, bypass choice, excluded applications and
// sites.
// Called on the workers' own threads; SingBoxState is locked only for one read or transition.

#include "base/result.h"
#include "core/app_handle.h"
#include "engine/connect.h"
#include "engine/state.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tolvex::engine {

// The reconnect's progress as the web interface hears it; each event carries a null payload.
inline constexpr std::string_view kReconnectingEvent = "vpn-reconnecting-after-sleep";
inline constexpr std::string_view kReconnectedEvent = "vpn-reconnected-after-sleep";
inline constexpr std::string_view kResetEvent = "vpn-reset-after-sleep";

void emit_reconnect_event(const AppHandle& app, std::string_view event);

// The workers' waits, probe and start; tests replace them.
struct ReconnectDeps {
    std::function<void(std::chrono::milliseconds)> wait;
    std::function<bool()> network_up;
    std::function<StartOutcome(const AppHandle&, const StartRequest&)> start;
};

// The real ones: pause(), a 2 s TCP connection to the public DNS server, start().
ReconnectDeps reconnect_deps(const AppHandle& app);

// The probe's target: the public DNS server's address and port 53, unless the setting names a
// port of its own.
std::pair<std::string, std::uint16_t> probe_target(const std::string& public_dns_server);

// Whether the reconnect of `attempt` is still wanted: under way, neither cancelled by a
// disconnect nor answered by another connect's outcome (false on a poisoned lock). A connect the
// user made after a disconnect is the user's own, not the reconnect's.
bool still_under_way(const AppHandle& app, SingBoxState::Attempt attempt);

// Starts the engine with `params` for the reconnect of `attempt` and records the outcome
// (record_start_outcome), which is what it returns. A start refused because another one runs
// takes the attempt back: the other start records its own outcome. A start whose connect was
// cancelled left no engine and records nothing. In both cases the worker ends silently.
StartOutcome reconnect_and_record(const AppHandle& app, const ConnectParams& params,
                                  SingBoxState::Attempt attempt, const ReconnectDeps& deps);

// Gives the reconnect of `attempt` up as a failed one: it is no longer under way (a poisoned
// lock skips that), the tray shows the VPN off when `update_tray`, and the web interface hears
// kResetEvent.
void give_up_reconnect(const AppHandle& app, SingBoxState::Attempt attempt, bool update_tray);

// What a worker's launch does when an exception ends the worker, beside giving the reconnect up.
struct WorkerLaunch {
    // Told the exception's text before the reconnect is given up; unset, nothing is logged.
    std::function<void(const std::string& what)> log_failure{};
    bool update_tray = false; // as give_up_reconnect
};

// A worker's body; it keeps in its argument the attempt it has under way (0 before it has one).
using ReconnectWorker = std::function<void(SingBoxState::Attempt& attempt)>;

// Runs the worker on a detached thread and returns at once. An exception that ends the worker
// gives its reconnect up on that thread. Error: the system's text when no thread could be
// started; nothing has been done then.
Result<void> launch_reconnect_worker(const AppHandle& app, ReconnectWorker worker, WorkerLaunch how);

} // namespace tolvex::engine
