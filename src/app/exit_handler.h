#pragma once
// The final exit event: a tunnel that is up is remembered in the VPN-restore record (one that is
// down deletes it) and the engine is stopped, so that the next start reconnects by itself.
// Runs once on the UI thread, as the event loop's last act; the process ends right after.

#include "core/app_handle.h"

#include <functional>

namespace tolvex {

struct ExitCalls {
    std::function<void()> close_starts;                // empty: the engine's close_engine_starts
    std::function<void(const AppHandle&)> stop_engine; // empty: the engine's platform_stop
};

// Closes engine starts first, so that a start still under way cannot bring an engine up after the
// stop. Then copies the state under its lock (a poisoned lock counts as not running), writes or deletes
// the record, and stops the engine when it ran, a start was in progress, or the state could not
// be read; waits for the stop.
void on_run_event(const AppHandle& app, const ExitCalls& calls = {});

} // namespace tolvex
