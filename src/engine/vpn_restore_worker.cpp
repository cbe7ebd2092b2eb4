#include "engine/vpn_restore_worker.h"

#include "engine/state.h"

#include <chrono>
#include <thread>

namespace tolvex::singbox {
namespace {

using namespace std::chrono_literals;

constexpr int kProbes = 20;

} // namespace

void restore_reconnect_worker(AppHandle app, std::string url, std::vector<std::string> excluded_domains) {
    const auto deps = reconnect_deps(app);
    restore_reconnect_worker(std::move(app), std::move(url), std::move(excluded_domains), deps);
}

void restore_reconnect_worker(AppHandle app, std::string url, std::vector<std::string> excluded_domains,
                              const ReconnectDeps& deps) {
    deps.wait(3s);
    if (auto state = app.state<SingBoxState>().lock())
        (*state)->begin_reconnect();
    emit_reconnect_event(app, kReconnectingEvent);
    for (int attempt = 0; attempt < kProbes; ++attempt) {
        deps.wait(500ms);
        if (deps.network_up()) {
            if (!still_connecting(app))
                return;
            const auto outcome = reconnect_and_record(app, url, excluded_domains, deps);
            if (is_refused_start(outcome) || is_cancelled_start(outcome))
                return;
            const bool ok = outcome.ok();
            app.shell().update_tray(ok);
            emit_reconnect_event(app, ok ? kReconnectedEvent : kResetEvent);
            return;
        }
        if (!still_connecting(app))
            return;
    }
    clear_connecting(app);
    emit_reconnect_event(app, kResetEvent);
}

bool launch_restore_reconnect_worker(AppHandle app, std::string url,
                                     std::vector<std::string> excluded_domains) {
    try {
        std::thread([app, url, excluded_domains]() mutable {
            try {
                restore_reconnect_worker(app, std::move(url), std::move(excluded_domains));
            } catch (const std::exception&) {
                // Given up like a failed reconnect, so that no connect stays pending.
                clear_connecting(app);
                emit_reconnect_event(app, kResetEvent);
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace tolvex::singbox
