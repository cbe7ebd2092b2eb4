#pragma once
// The one shared record of the tunnel engine's state, held in the application's managed state
// behind one mutex, and the reply of the status command. Every holder keeps the lock only for
// short reads and writes: never across a request, a sleep, a job or a tray update (the UI
// thread takes the same lock in the wake-from-sleep hook and the exit handler).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::singbox {

// The reply of every operation that meets a poisoned state lock where it must change the state.
inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

struct SingBoxState {
    bool running = false;    // the engine was started successfully and is believed alive
    bool connecting = false; // a connect was admitted and its outcome is not recorded yet;
                             // clearing it cancels a pending automatic reconnect
    // The parameters of the last successful connect; written only on success, kept across a
    // disconnect.
    std::optional<std::string> last_url;
    std::vector<std::string> last_excluded_domains;
    std::optional<std::string> last_relay_host; // stored, never read
};

struct VpnStatus {
    bool running = false;
    bool connecting = false;
    bool operator==(const VpnStatus&) const = default;
};

// {"running":…,"connecting":…}, in that order, compact.
std::string vpn_status_json(const VpnStatus& status);

} // namespace tolvex::singbox
