#pragma once
// The one shared record of the tunnel engine's state, held in the application's managed state
// behind one mutex, with the named transitions that are the only way to change it, and the reply
// of the status command. Every holder keeps the lock only for short reads and transitions: never
// across a request, a sleep, a job or a tray update (the UI thread takes the same lock in the
// wake-from-sleep hook and the exit handler).

#include "base/result.h"
#include "core/app_handle.h"
#include "engine/connect.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::engine {

// The reply of every operation that meets a poisoned state lock where it must change the state.
inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

struct VpnStatus {
    bool running = false;
    bool connecting = false;
    bool operator==(const VpnStatus&) const = default;
};

// The whole record as one value: what the exit handler and the wake-from-sleep hook read.
struct SingBoxSnapshot {
    bool running = false;    // the engine was started successfully and is believed alive
    bool connecting = false; // a connect was admitted and its outcome is not recorded yet
    // The parameters of the last successful connect, the user's or an automatic one; written only
    // on success, kept across a disconnect. The automatic reconnects and the exit record repeat
    // them.
    std::optional<std::string> last_url{};
    bool last_bypass_ru = true;
    std::vector<std::string> last_excluded_apps{};
    std::vector<std::string> last_excluded_domains{};
    std::optional<std::string> last_relay_host{};

    // The last successful connect as one value; none before the first.
    std::optional<ConnectParams> last_connect() const;
};

class SingBoxState {
public:
    enum class Admission { Admitted, AlreadyRunning, InProgress };

    // Every connect put under way (admitted, or an automatic reconnect begun) is numbered in
    // order; 0 stands before the first and is never under way.
    using Attempt = std::uint64_t;

    // A user's connect. A record that believes an engine runs is checked with `engine_alive`
    // (asked only then, under the lock, so that a start the record believes in is never run
    // twice): confirmed, AlreadyRunning; not confirmed, the record is reset with a warning. Then
    // a connect under way gives InProgress; otherwise this connect is put under way as the
    // newest attempt.
    Admission admit_connect(const std::function<bool()>& engine_alive);

    // An automatic reconnect is about to start (at start-up, after sleep): it is put under way
    // as the newest attempt, whose number it returns; the reconnect acts for that attempt alone.
    Attempt begin_reconnect();

    // The outcome of the start of `attempt`: no connect is under way any more, whoever began it,
    // and `running` says whether the start succeeded; a success becomes the last connect, with
    // every parameter it was made with. A cancelled attempt changes nothing: false.
    bool record_outcome(const ConnectParams& params, bool succeeded, Attempt attempt);

    // The connect of `attempt` ended without an outcome: its start was refused because another
    // start held the start lock (and so did nothing), its job failed, or the reconnect gave up.
    // The attempt is no longer under way and the record is left as it would be without it; any
    // other connect under way stays so (a start that holds the lock records its own outcome).
    void abandon_connect(Attempt attempt);

    // Nothing runs and nothing is under way: the user's disconnect, and the stop before a
    // reconnect after sleep. Ending every connect under way is what cancels a pending automatic
    // reconnect, and the cancel mark ends the start of every attempt so far at its next look; the
    // last connect is kept.
    void cancel();

    Attempt attempt() const { return attempt_; }
    bool cancelled(Attempt attempt) const { return attempt <= cancelled_through_; }
    // Whether the connect of `attempt` is still wanted: neither cancelled nor ended.
    bool under_way(Attempt attempt) const { return under_way_.contains(attempt); }

    // The status with the engine's liveness: while a connect is under way, the record as it is;
    // otherwise the liveness, and a record that disagrees with it is corrected (`corrected`).
    struct Observation {
        VpnStatus status;
        bool corrected = false;
    };
    Observation observe_engine(bool alive);

    bool running() const { return value_.running; }
    bool connecting() const { return value_.connecting; }
    const SingBoxSnapshot& snapshot() const { return value_; }

private:
    Attempt put_under_way();

    SingBoxSnapshot value_;
    Attempt attempt_ = 0;
    Attempt cancelled_through_ = 0; // the cancel mark: every attempt up to this one is cancelled
    // The attempts under way; `connecting` is set while there is one.
    std::set<Attempt> under_way_;
};

// The request of the start of `attempt`, asking the app's state whether that connect has been
// cancelled (never on a poisoned lock).
StartRequest cancellable(StartRequest request, const AppHandle& app, SingBoxState::Attempt attempt);

// Records the outcome of the start of `attempt` in the app's state: the one outcome step of every
// caller, which then acts on the result. A start refused because another start ran takes its
// attempt back and is passed on; a start whose connect was cancelled meanwhile is Cancelled,
// whatever it achieved, and records nothing. A poisoned lock records nothing.
StartOutcome record_start_outcome(const AppHandle& app, const StartRequest& request, StartOutcome outcome,
                                  SingBoxState::Attempt attempt);

// {"running":…,"connecting":…}, in that order, compact.
std::string vpn_status_json(const VpnStatus& status);

} // namespace tolvex::engine
