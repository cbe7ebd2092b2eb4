/*
 * Holds the web interface's VPN commands, which read their arguments through run_command and call
 * the matching body. The bodies change SingBoxState only under its lock and through its
 * transitions, and release the lock before blocking work, which runs through spawn_blocking and is
 * joined. Connect admits an attempt, starts the engine with a cancellable request, records the
 * outcome, and stops the engine only on its own failure. Disconnect cancels, then stops. Status
 * rechecks liveness before it corrects the record.
 */
#include "engine/vpn_commands.h"

#include "core/args.h"
#include "core/command_task.h"
#include "engine/process.h"
#include "engine/waits.h"

#include <chrono>

namespace tolvex::engine {
namespace {

Guarded<SingBoxState>& engine_state(const AppHandle& app) {
    return app.state<SingBoxState>();
}

} // namespace

Result<void> vpn_connect_body(const AppHandle& app, StartRequest request, const EngineCalls& engine) {
    // Stays 0 unless the connect is admitted.
    SingBoxState::Attempt attempt = 0;
    {
        auto state = engine_state(app).lock();
        if (!state)
            return Err(std::string(kPoisonedLock));
        // read_pid_alive is called, under the lock, only when the record says running.
        switch ((*state)->admit_connect([&app] { return read_pid_alive(app); })) {
        case SingBoxState::Admission::AlreadyRunning:
            return Err("VPN уже запущен");
        case SingBoxState::Admission::InProgress:
            return Err(std::string(kConnectInProgress));
        case SingBoxState::Admission::Admitted:
            attempt = (*state)->attempt();
            break;
        }
    }
    // The start can ask whether this attempt was cancelled, so a disconnect during the start ends
    // it.
    request = cancellable(std::move(request), app, attempt);
    write_debug_log(app, "vpn_connect: start");

    auto joined = app.runtime()
                      .spawn_blocking([app, request, start = engine.start] { return start(app, request); })
                      .join();
    // The job produced no outcome: only this attempt is abandoned, and any other connect under way
    // stays so.
    if (!joined) {
        if (auto state = engine_state(app).lock())
            (*state)->abandon_connect(attempt);
        return Err(std::string(kStartJobFailed) + joined.error());
    }
    // May turn the outcome into Cancelled when a disconnect came meanwhile.
    const StartOutcome outcome = record_start_outcome(app, request, std::move(*joined), attempt);
    if (outcome.ok()) {
        write_debug_log(app, "vpn_connect: SUCCESS");
        app.shell().update_tray(true);
        return {};
    }
    // Only a failure of this connect's own start reaches the stop below, which ends the engine and
    // shows the tray off.
    write_debug_log(app, "vpn_connect: FAILED — " + outcome.error());
    // A reconnect worker holds the start lock: its start records the outcome, and stopping
    // here would end the engine it is bringing up.
    if (outcome.kind() == StartOutcome::Kind::Refused)
        return outcome.result();
    // The disconnect that cancelled this connect stopped the engine and showed it; a newer
    // connect may own both by now.
    if (outcome.kind() == StartOutcome::Kind::Cancelled)
        return outcome.result();
    (void)app.runtime().spawn_blocking([app, stop = engine.stop] { stop(app); }).join();
    app.shell().update_tray(false);
    return outcome.result();
}

Result<void> vpn_disconnect_body(const AppHandle& app, const EngineCalls& engine) {
    write_debug_log(app, "vpn_disconnect: called");
    {
        // Cancelling before the stop ends any start in flight and any pending reconnect at their
        // next look; the stop runs after the lock is released.
        auto state = engine_state(app).lock();
        if (!state)
            return Err(std::string(kPoisonedLock));
        (*state)->cancel();
    }
    app.shell().update_tray(false);
    (void)app.runtime().spawn_blocking([app, stop = engine.stop] { stop(app); }).join();
    return {};
}

VpnStatus vpn_status_body(const AppHandle& app) {
    bool was_running = false;
    {
        auto state = engine_state(app).lock();
        // A poisoned lock gives the default status, with running and connecting both false.
        if (!state)
            return {};
        was_running = (*state)->running();
    }
    bool alive = read_pid_alive(app);
    // Only a record that says running while the process looks dead gets the 400 ms second look; a
    // failed job counts as dead.
    if (was_running && !alive) {
        // A second look before the record is corrected: the engine may just be restarting.
        auto recheck = app.runtime()
                           .spawn_blocking([app] {
                               pause(std::chrono::milliseconds(400));
                               return read_pid_alive(app);
                           })
                           .join();
        alive = recheck && *recheck;
    }
    SingBoxState::Observation seen;
    {
        auto state = engine_state(app).lock();
        if (!state)
            return {};
        // While connecting, the record is returned unchanged; otherwise it adopts `alive`, marked
        // corrected when that changed it.
        seen = (*state)->observe_engine(alive);
    }
    // The tray changes only when the record was corrected.
    if (seen.corrected)
        app.shell().update_tray(alive);
    return seen.status;
}

void vpn_connect(IpcCall call) {
    run_command(std::move(call), [](const ArgReader& reader, const AppHandle& app) -> Result<std::string> {
        auto args =
            read_args(reader, TextArg{"subscriptionUrl"}, BoolArg{"bypassRu"}, TextListArg{"excludedApps"},
                      TextListArg{"excludedDomains"}, OptionalTextArg{"preferredRelayHost"});
        if (!args)
            return Err(args.error());
        // The bound arguments are moved into the request.
        auto& [url, bypass_ru, apps, domains, relay] = *args;
        auto connected = vpn_connect_body(app, StartRequest{{std::move(url), bypass_ru, std::move(apps),
                                                             std::move(domains), std::move(relay)}});
        if (!connected)
            return Err(connected.error());
        // A successful command answers with the JSON literal null.
        return std::string("null");
    });
}

void vpn_disconnect(IpcCall call) {
    run_command(std::move(call), [](const ArgReader&, const AppHandle& app) -> Result<std::string> {
        auto disconnected = vpn_disconnect_body(app);
        if (!disconnected)
            return Err(disconnected.error());
        return std::string("null");
    });
}

void vpn_status(IpcCall call) {
    run_command(std::move(call), [](const ArgReader&, const AppHandle& app) -> Result<std::string> {
        // Status never fails: a poisoned lock yields running and connecting both false.
        return vpn_status_json(vpn_status_body(app));
    });
}

} // namespace tolvex::engine
