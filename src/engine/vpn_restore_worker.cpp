#include "engine/vpn_restore_worker.h"

#include "engine/state.h"

#include <chrono>

namespace tolvex::engine {
namespace {

using namespace std::chrono_literals;

constexpr int kRestoreNetworkProbes = 20;

} // namespace

void restore_reconnect_worker(AppHandle app, ConnectParams params) {
    const auto deps = reconnect_deps(app);
    restore_reconnect_worker(std::move(app), std::move(params), deps);
}

void restore_reconnect_worker(AppHandle app, ConnectParams params, const ReconnectDeps& deps) {
    deps.wait(3s);
    if (auto state = app.state<SingBoxState>().lock())
        (*state)->begin_reconnect();
    emit_reconnect_event(app, kReconnectingEvent);
    for (int attempt = 0; attempt < kRestoreNetworkProbes; ++attempt) {
        deps.wait(500ms);
        if (deps.network_up()) {
            if (!still_connecting(app))
                return;
            const auto outcome = reconnect_and_record(app, params, deps);
            if (outcome.kind() == StartOutcome::Kind::Refused ||
                outcome.kind() == StartOutcome::Kind::Cancelled)
                return;
            const bool ok = outcome.ok();
            app.shell().update_tray(ok);
            emit_reconnect_event(app, ok ? kReconnectedEvent : kResetEvent);
            return;
        }
        if (!still_connecting(app))
            return;
    }
    give_up_reconnect(app, false);
}

bool launch_restore_reconnect_worker(AppHandle app, ConnectParams params) {
    auto worker = [app, params = std::move(params)]() mutable {
        restore_reconnect_worker(app, std::move(params));
    };
    return launch_reconnect_worker(app, std::move(worker), {}).ok();
}

} // namespace tolvex::engine
