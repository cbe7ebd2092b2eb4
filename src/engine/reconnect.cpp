/*
 * Shared helpers for the automatic reconnect workers. probe_target and reconnect_deps build the
 * real wait, network probe and start that a worker calls through ReconnectDeps. still_under_way
 * and give_up_reconnect each lock SingBoxState once, for a read or a transition.
 * launch_reconnect_worker runs a worker on a detached thread and gives its attempt up if the
 * worker throws.
 */
#include "engine/reconnect.h"

#include "engine/config.h"
#include "engine/waits.h"
#include "platform/network.h"

#include <exception>
#include <system_error>
#include <thread>

namespace tolvex::engine {

std::pair<std::string, std::uint16_t> probe_target(const std::string& public_dns_server) {
    const auto colon = public_dns_server.rfind(':');
    if (colon != std::string::npos && public_dns_server.find(':') == colon)
        if (const auto port = parse_port(std::string_view(public_dns_server).substr(colon + 1)))
            return {public_dns_server.substr(0, colon), *port};
    // No colon, several colons, or a port text that parse_port rejects all fall back to DNS port
    // 53.
    return {public_dns_server, 53};
}

void emit_reconnect_event(const AppHandle& app, std::string_view event) {
    app.shell().emit(std::string(event), "null");
}

ReconnectDeps reconnect_deps(const AppHandle& app) {
    const auto [address, port] = probe_target(app.deployment().public_dns_server);
    return {
        pause,
        [address, port] { return platform::tcp_connects(address, port, std::chrono::seconds(2)); },
        start,
    };
}

bool still_under_way(const AppHandle& app, SingBoxState::Attempt attempt) {
    auto state = app.state<SingBoxState>().lock();
    return state && (*state)->under_way(attempt);
}

void give_up_reconnect(const AppHandle& app, SingBoxState::Attempt attempt, bool update_tray) {
    if (auto state = app.state<SingBoxState>().lock())
        (*state)->abandon_connect(attempt);
    if (update_tray)
        app.shell().update_tray(false);
    emit_reconnect_event(app, kResetEvent);
}

Result<void> launch_reconnect_worker(const AppHandle& app, ReconnectWorker worker, WorkerLaunch how) {
    try {
        std::thread([app, worker = std::move(worker), how = std::move(how)] {
            // Declared outside the try so that the catch still sees the attempt the worker stored
            // before it threw. If the worker threw first, 0 is given up.
            SingBoxState::Attempt attempt = 0;
            try {
                worker(attempt);
            } catch (const std::exception& e) {
                // Given up like a failed reconnect, so that no connect stays pending.
                if (how.log_failure)
                    how.log_failure(e.what());
                give_up_reconnect(app, attempt, how.update_tray);
            }
        }).detach();
    } catch (const std::system_error& e) {
        return Err(e.what());
    }
    return {};
}

StartOutcome reconnect_and_record(const AppHandle& app, const ConnectParams& params,
                                  SingBoxState::Attempt attempt, const ReconnectDeps& deps) {
    // The request is wrapped with the attempt so that a disconnect can cancel the start. The
    // outcome is then recorded against that same attempt.
    const StartRequest request = cancellable(StartRequest{params}, app, attempt);
    return record_start_outcome(app, request, deps.start(app, request), attempt);
}

} // namespace tolvex::engine
