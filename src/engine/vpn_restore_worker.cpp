#include "engine/vpn_restore_worker.h"

#include "engine/state.h"

#include <chrono>

namespace tolvex::engine {
namespace {

using namespace std::chrono_literals;

constexpr int kRestoreNetworkProbes = 20;

} // namespace

void restore_reconnect_worker(AppHandle app, ConnectParams params, SingBoxState::Attempt& attempt) {
    const auto deps = reconnect_deps(app);
    restore_reconnect_worker(std::move(app), std::move(params), attempt, deps);
}

void restore_reconnect_worker(AppHandle app, ConnectParams params, SingBoxState::Attempt& attempt,
                              const ReconnectDeps& deps) {
    deps.wait(3s);
    if (auto state = app.state<SingBoxState>().lock())
        attempt = (*state)->begin_reconnect();
    emit_reconnect_event(app, kReconnectingEvent);
    for (int probe = 0; probe < kRestoreNetworkProbes; ++probe) {
        deps.wait(500ms);
        if (deps.network_up()) {
            if (!still_under_way(app, attempt))
                return;
            const auto outcome = reconnect_and_record(app, params, attempt, deps);
            if (outcome.kind() == StartOutcome::Kind::Refused ||
                outcome.kind() == StartOutcome::Kind::Cancelled)
                return;
            const bool ok = outcome.ok();
            app.shell().update_tray(ok);
            emit_reconnect_event(app, ok ? kReconnectedEvent : kResetEvent);
            return;
        }
        if (!still_under_way(app, attempt))
            return;
    }
    give_up_reconnect(app, attempt, false);
}

bool launch_restore_reconnect_worker(AppHandle app, ConnectParams params) {
    auto worker = [app, params = std::move(params)](SingBoxState::Attempt& attempt) mutable {
        restore_reconnect_worker(app, std::move(params), attempt);
    };
    return launch_reconnect_worker(app, std::move(worker), {}).ok();
}

} // namespace tolvex::engine
