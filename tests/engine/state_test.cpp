/*
 * Checks SingBoxState as a small state machine. admit_connect and begin_reconnect each begin a
 * numbered attempt, counting from 1. cancel marks every attempt so far as cancelled.
 * record_outcome and abandon_connect close a named attempt, and observe_engine reconciles the
 * record with whether the engine is actually alive. Tests build the state by applying Step
 * closures in order to a fresh SingBoxState, then apply one transition. left_by reduces the result
 * to the two flags, the attempt count, the highest cancelled attempt and the last connect, for one
 * comparison per case.
 */
#include "engine/state.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tolvex::engine {
namespace {

// The connection a user made: a chosen server, the bypass off, an excluded application and site.
const ConnectParams kUsers{"https://h/sub", false, {"torrent.exe"}, {"bank.example"}, "de.example"};
// Differs from kUsers in every field, relay host included, so a replacement of the last connect
// shows in full.
const ConnectParams kOther{"https://h/other", true, {}, {"mail.example"}, std::nullopt};

using Step = std::function<void(SingBoxState&)>;

// Admits with an engine check that says dead, then records the outcome for the attempt just begun.
Step user_connect(const ConnectParams& params, bool succeeded) {
    return [params, succeeded](SingBoxState& state) {
        state.admit_connect([] { return false; });
        state.record_outcome(params, succeeded, state.attempt());
    };
}

// Begins the attempt through begin_reconnect, which takes no engine check, unlike admit_connect.
Step automatic_reconnect(const ConnectParams& params, bool succeeded) {
    return [params, succeeded](SingBoxState& state) {
        state.begin_reconnect();
        state.record_outcome(params, succeeded, state.attempt());
    };
}

Step disconnect() {
    return [](SingBoxState& state) { state.cancel(); };
}

// A connect the user cancelled before its start came back with a success.
Step cancelled_success(const ConnectParams& params) {
    // The attempt is read before cancel, so the outcome names an attempt that cancel has already
    // covered.
    return [params](SingBoxState& state) {
        state.admit_connect([] { return false; });
        const auto attempt = state.attempt();
        state.cancel();
        state.record_outcome(params, true, attempt);
    };
}

// The last connect is what every automatic reconnect and the exit record repeat: only a success
// that was not cancelled replaces it, and it replaces it whole.
TEST(SingBoxStateLastConnect, OnlyASuccessReplacesItWithEveryChoice) {
    // Equal to kUsers except for the absent relay host, which shows a success replaces the record
    // whole rather than merging into it.
    ConnectParams without_relay = kUsers;
    without_relay.preferred_relay_host.reset();
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<ConnectParams> last;
    };
    const std::vector<Case> cases{
        {"none before the first connect", {}, std::nullopt},
        {"a user's success", {user_connect(kUsers, true)}, kUsers},
        {"a failure keeps the last good one",
         {user_connect(kUsers, true), user_connect(kOther, false)},
         kUsers},
        {"a disconnect keeps it", {user_connect(kUsers, true), disconnect()}, kUsers},
        {"a reconnect's success records the connection it made",
         {user_connect(kUsers, true), disconnect(), automatic_reconnect(kOther, true)},
         kOther},
        {"a success without a relay host forgets the earlier one",
         {user_connect(kUsers, true), disconnect(), user_connect(without_relay, true)},
         without_relay},
        {"a cancelled success records nothing", {cancelled_success(kUsers)}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state per case, so the last connect begins empty and each case sees only its own
        // steps.
        SingBoxState state;
        for (const auto& step : c.steps)
            step(state);
        EXPECT_EQ(state.snapshot().last_connect(), c.last);
    }
}

// What a transition leaves: the record's two flags, the attempts so far and how many of them are
// cancelled, and the last connect.
struct Left {
    bool running = false;
    bool connecting = false;
    // The number of attempts begun so far; 0 before any.
    SingBoxState::Attempt attempt = 0;
    // The highest attempt n such that 1 through n all read as cancelled.
    SingBoxState::Attempt cancelled_through = 0;
    std::optional<ConnectParams> last{};
    bool operator==(const Left&) const = default;
};

// Lets gtest print a Left when a comparison fails; of the last connect only its URL is shown.
void PrintTo(const Left& left, std::ostream* out) {
    *out << "running=" << left.running << " connecting=" << left.connecting << " attempt=" << left.attempt
         << " cancelled_through=" << left.cancelled_through
         << " last=" << (left.last ? left.last->url : "none");
}

// For example, with 3 attempts of which 1 and 2 are cancelled, the loop stops at 3 and through is
// 2. The loop stops at the first uncancelled attempt, so a cancelled attempt after an uncancelled
// one is not counted.
Left left_by(const SingBoxState& state) {
    // The cancel mark covers every attempt up to one: the last of them that cancelled() admits.
    SingBoxState::Attempt through = 0;
    while (through < state.attempt() && state.cancelled(through + 1))
        ++through;
    return {state.running(), state.connecting(), state.attempt(), through, state.snapshot().last_connect()};
}

std::string admission_name(SingBoxState::Admission admission) {
    switch (admission) {
    case SingBoxState::Admission::Admitted:
        return "admitted";
    case SingBoxState::Admission::AlreadyRunning:
        return "already running";
    case SingBoxState::Admission::InProgress:
        return "in progress";
    }
    // Reached only by a value outside the three listed, so the reply still names something.
    return "?";
}

// A user's connect, with the engine's liveness the record's check would find; the reply says
// whether the check was asked.
std::function<std::string(SingBoxState&)> admit(bool engine_alive) {
    return [engine_alive](SingBoxState& state) {
        bool asked = false;
        const auto admission = state.admit_connect([&] {
            asked = true;
            return engine_alive;
        });
        return admission_name(admission) + (asked ? ", engine asked" : "");
    };
}

std::function<std::string(SingBoxState&)> record(const ConnectParams& params, bool succeeded,
                                                 SingBoxState::Attempt attempt) {
    return [params, succeeded, attempt](SingBoxState& state) {
        // The reply says whether the record took the outcome; a cancelled attempt's outcome is not
        // taken.
        return state.record_outcome(params, succeeded, attempt) ? "recorded" : "not recorded";
    };
}

std::function<std::string(SingBoxState&)> observe(bool alive) {
    return [alive](SingBoxState& state) {
        const auto seen = state.observe_engine(alive);
        // Folds the returned status and the corrected flag into one reply string, adding the extra
        // parts only when they are set.
        return std::string(seen.status.running ? "running" : "not running") +
               (seen.status.connecting ? ", connecting" : "") + (seen.corrected ? ", corrected" : "");
    };
}

std::function<std::string(SingBoxState&)> abandon(SingBoxState::Attempt attempt) {
    return [attempt](SingBoxState& state) {
        state.abandon_connect(attempt);
        // abandon_connect returns nothing to compare, so its reply is empty.
        return "";
    };
}

Step abandon_step(SingBoxState::Attempt attempt) {
    return [attempt](SingBoxState& state) { state.abandon_connect(attempt); };
}

// A successful user connect: it leaves the record running with attempt 1 and that connection as
// the last connect.
Step running_after(const ConnectParams& params) {
    return user_connect(params, true);
}

Step admitted() {
    return [](SingBoxState& state) { state.admit_connect([] { return false; }); };
}

Step reconnect_begun() {
    return [](SingBoxState& state) { state.begin_reconnect(); };
}

// Each named transition from the states it meets, and what it leaves.
TEST(SingBoxStateTransitions, EachPathLeavesItsState) {
    struct Case {
        const char* name;
        std::vector<Step> before;
        std::function<std::string(SingBoxState&)> transition;
        std::string reply;
        Left left;
    };
    // The cases count attempts across every step. For example, admitted then disconnect leaves
    // attempt 1 cancelled; the next admit makes attempt 2, connecting, with the cancel mark at 1.
    // A running record whose engine is found dead is reset and admitted as attempt 2. With a
    // reconnect already under way the same reset still answers in progress.
    const std::vector<Case> cases{
        // admit_connect
        {"a first connect is admitted without asking the engine",
         {},
         admit(false),
         "admitted",
         {.connecting = true, .attempt = 1}},
        {"a running engine that is alive refuses the connect",
         {running_after(kUsers)},
         admit(true),
         "already running, engine asked",
         {.running = true, .attempt = 1, .last = kUsers}},
        {"a running record whose engine is gone is reset and admits",
         {running_after(kUsers)},
         admit(false),
         "admitted, engine asked",
         {.connecting = true, .attempt = 2, .last = kUsers}},
        {"a connect under way refuses the next one",
         {admitted()},
         admit(false),
         "in progress",
         {.connecting = true, .attempt = 1}},
        {"a reconnect over a running record: alive refuses",
         {running_after(kUsers), reconnect_begun()},
         admit(true),
         "already running, engine asked",
         {.running = true, .connecting = true, .attempt = 2, .last = kUsers}},
        {"a reconnect over a running record: gone resets and still refuses",
         {running_after(kUsers), reconnect_begun()},
         admit(false),
         "in progress, engine asked",
         {.connecting = true, .attempt = 2, .last = kUsers}},
        {"after a disconnect a connect is admitted as a new attempt",
         {admitted(), disconnect()},
         admit(false),
         "admitted",
         {.connecting = true, .attempt = 2, .cancelled_through = 1}},

        // begin_reconnect
        {"a reconnect is a new attempt under way",
         {running_after(kUsers), disconnect()},
         [](SingBoxState& state) {
             // A reconnect begins a new attempt without asking the engine, even right after a
             // disconnect.
             state.begin_reconnect();
             return "";
         },
         "",
         {.connecting = true, .attempt = 2, .cancelled_through = 1, .last = kUsers}},

        // record_outcome
        {"a success runs and becomes the last connect",
         {admitted()},
         record(kOther, true, 1),
         "recorded",
         {.running = true, .attempt = 1, .last = kOther}},
        {"a failure ends the connect and keeps the last one",
         {running_after(kUsers), disconnect(), admitted()},
         record(kOther, false, 2),
         "recorded",
         {.attempt = 2, .cancelled_through = 1, .last = kUsers}},
        {"an outcome answers a reconnect begun beside it",
         {admitted(), reconnect_begun()},
         record(kOther, true, 1),
         "recorded",
         {.running = true, .attempt = 2, .last = kOther}},
        {"a cancelled attempt's success leaves the newer connect under way",
         {admitted(), disconnect(), admitted()},
         record(kOther, true, 1),
         "not recorded",
         {.connecting = true, .attempt = 2, .cancelled_through = 1}},

        // abandon_connect: a start refused because another start held the lock, a failed job,
        // a reconnect given up
        {"the only attempt refused or abandoned: nothing is left under way",
         {admitted()},
         abandon(1),
         "",
         {.attempt = 1}},
        {"refused by a cancelled start: the newest attempt ends",
         {admitted(), disconnect(), admitted()},
         abandon(2),
         "",
         {.attempt = 2, .cancelled_through = 1}},
        {"refused twice while a cancelled start winds down: nothing stays under way",
         {admitted(), disconnect(), admitted(), abandon(2), admitted()},
         abandon(3),
         "",
         {.attempt = 3, .cancelled_through = 1}},
        {"refused by a cancelled start, but a newer attempt is under way",
         {admitted(), disconnect(), admitted(), reconnect_begun()},
         abandon(2),
         "",
         {.connecting = true, .attempt = 3, .cancelled_through = 1}},
        {"refused while an earlier attempt still runs uncancelled",
         {admitted(), disconnect(), admitted(), reconnect_begun()},
         abandon(3),
         "",
         {.connecting = true, .attempt = 3, .cancelled_through = 1}},
        {"a refused attempt that is itself cancelled changes nothing",
         {admitted(), disconnect(), admitted(), disconnect(), reconnect_begun()},
         abandon(2),
         "",
         {.connecting = true, .attempt = 3, .cancelled_through = 2}},
        {"a reconnect refused over a running record leaves it running",
         {running_after(kUsers), reconnect_begun()},
         abandon(2),
         "",
         {.running = true, .attempt = 2, .last = kUsers}},
        {"a reconnect given up leaves the user's connect under way",
         {admitted(), reconnect_begun()},
         abandon(2),
         "",
         {.connecting = true, .attempt = 2}},
        {"an abandoned cancelled attempt leaves the newer connect",
         {admitted(), disconnect(), reconnect_begun()},
         abandon(1),
         "",
         {.connecting = true, .attempt = 2, .cancelled_through = 1}},

        // cancel
        {"a disconnect stops both and cancels every attempt so far",
         {running_after(kUsers), reconnect_begun()},
         [](SingBoxState& state) {
             // Clears running and connecting together and moves the cancel mark to the newest
             // attempt, here 2.
             state.cancel();
             return "";
         },
         "",
         {.attempt = 2, .cancelled_through = 2, .last = kUsers}},

        // observe_engine
        {"under way the record is answered as it is",
         {running_after(kUsers), reconnect_begun()},
         observe(false),
         "running, connecting",
         {.running = true, .connecting = true, .attempt = 2, .last = kUsers}},
        {"an engine as the record believes it is no correction",
         {running_after(kUsers)},
         observe(true),
         "running",
         {.running = true, .attempt = 1, .last = kUsers}},
        {"an engine gone behind the record's back is corrected",
         {running_after(kUsers)},
         observe(false),
         "not running, corrected",
         {.attempt = 1, .last = kUsers}},
        {"an engine found running is taken in", {}, observe(true), "running, corrected", {.running = true}},
    };
    for (const auto& c : cases) {
        // A fresh state per case, so the attempt numbers in before and transition count from 1.
        SCOPED_TRACE(c.name);
        SingBoxState state;
        for (const auto& step : c.before)
            step(state);
        EXPECT_EQ(c.transition(state), c.reply);
        // Compares the whole state at once, so a transition that changes anything its case does
        // not name fails here.
        EXPECT_EQ(left_by(state), c.left);
    }
}

// A start refused because another start held the lock did nothing: whatever came before, the
// record is left as the refused connect found it (only the attempts are counted on), and the next
// connect is admitted whenever nothing else is under way.
TEST(SingBoxStateRefusedStart, LeavesTheRecordAsItFoundIt) {
    struct Case {
        const char* name;
        std::vector<Step> before;
        // If false, the refused attempt goes through admit_connect, which the case asserts is
        // admitted.
        bool reconnect; // the refused attempt is an automatic reconnect's, else a user's connect
        // Whether a connect that finds a live engine is admitted after the refusal; only nothing
        // running and nothing under way admits it.
        bool next_admitted;
    };
    const std::vector<Case> cases{
        {"nothing before", {}, false, true},
        {"a cancelled connect", {admitted(), disconnect()}, false, true},
        {"a cancelled connect and a refused one",
         {admitted(), disconnect(), admitted(), abandon_step(2)},
         false,
         true},
        {"a failed connect", {user_connect(kUsers, false)}, false, true},
        {"a disconnected tunnel", {running_after(kUsers), disconnect()}, false, true},
        {"a running tunnel", {running_after(kUsers)}, true, false},
        {"a user's connect under way", {admitted()}, true, false},
        {"a cancelled reconnect",
         {running_after(kUsers), disconnect(), reconnect_begun(), disconnect()},
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SingBoxState state;
        for (const auto& step : c.before)
            step(state);
        // The state as the refused connect finds it; the refusal must change nothing here except
        // the attempt count.
        Left found = left_by(state);
        if (c.reconnect)
            state.begin_reconnect();
        else
            ASSERT_EQ(state.admit_connect([] { return false; }), SingBoxState::Admission::Admitted);
        // The newest attempt is the refused one.
        state.abandon_connect(state.attempt());
        // The refused attempt was still begun, so only the count moves, by one.
        ++found.attempt;
        EXPECT_EQ(left_by(state), found);
        // The liveness check now says alive. A running record therefore answers already running,
        // and a user's connect under way answers in progress. A cancelled reconnect is not under
        // way, so its case is admitted.
        EXPECT_EQ(state.admit_connect([] { return true; }) == SingBoxState::Admission::Admitted,
                  c.next_admitted);
    }
}

} // namespace
} // namespace tolvex::engine
