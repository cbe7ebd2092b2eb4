#pragma once
// The reconnect at start-up: when the VPN-restore record names a URL, start-up launches the
// worker, which waits 3 s, marks a connect in progress, waits for the network (20 probes,
// 500 ms apart) and reconnects with the connection the record holds. A user's disconnect
// cancels it. It writes no log lines; the web interface hears of it through the events.

#include "core/app_handle.h"
#include "engine/connect.h"
#include "engine/reconnect.h"
#include "engine/state.h"

namespace tolvex::engine {

// `attempt` is set to the reconnect's own attempt once the worker has put it under way.
void restore_reconnect_worker(AppHandle app, ConnectParams params, SingBoxState::Attempt& attempt);
void restore_reconnect_worker(AppHandle app, ConnectParams params, SingBoxState::Attempt& attempt,
                              const ReconnectDeps& deps);

// Starts restore_reconnect_worker on a detached thread and returns at once; false when no
// thread could be started (nothing has been changed then).
bool launch_restore_reconnect_worker(AppHandle app, ConnectParams params);

} // namespace tolvex::engine
