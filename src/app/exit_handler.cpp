#include "app/exit_handler.h"

#include "app/vpn_restore.h"
#include "engine/process.h"
#include "engine/state.h"

namespace tolvex {

void on_run_event(const AppHandle& app, const ExitCalls& calls) {
    calls.close_starts ? calls.close_starts() : singbox::close_engine_starts();

    bool readable = false;
    bool running = false;
    bool connecting = false;
    std::optional<std::string> url;
    std::vector<std::string> excluded_domains;
    if (auto state = app.state<singbox::SingBoxState>().lock()) {
        readable = true;
        running = (*state)->running;
        connecting = (*state)->connecting;
        url = (*state)->last_url;
        excluded_domains = (*state)->last_excluded_domains;
    } // released before the file write and the stop, which take seconds

    save_vpn_restore(app, running, url, excluded_domains);

    // A start in flight has its engine's process-id file written by now, and a state that cannot
    // be read says nothing about the engine: stopping what the file names is harmless when
    // nothing runs.
    if (running || connecting || !readable) {
        if (calls.stop_engine)
            calls.stop_engine(app);
        else
            singbox::platform_stop(app);
    }
}

} // namespace tolvex
