#include "app/exit_handler.h"

#include "app/vpn_restore.h"
#include "engine/process.h"
#include "engine/state.h"

namespace tolvex {

void on_run_event(const AppHandle& app, const ExitCalls& calls) {
    calls.close_starts ? calls.close_starts() : engine::close_engine_starts();

    // One copy under the lock, released before the file write and the stop, which take seconds;
    // a poisoned lock counts as not running.
    std::optional<engine::SingBoxSnapshot> at_exit;
    if (auto state = app.state<engine::SingBoxState>().lock())
        at_exit = (*state)->snapshot();
    const engine::SingBoxSnapshot last = at_exit.value_or(engine::SingBoxSnapshot{});

    save_vpn_restore(app, last.running, last.last_connect());

    // A start in flight has its engine's process-id file written by now, and a state that cannot
    // be read says nothing about the engine: stopping what the file names is harmless when
    // nothing runs.
    if (last.running || last.connecting || !at_exit) {
        if (calls.stop_engine)
            calls.stop_engine(app);
        else
            engine::platform_stop(app);
    }
}

} // namespace tolvex
