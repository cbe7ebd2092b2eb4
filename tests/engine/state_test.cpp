#include "engine/state.h"

#include <functional>
#include <gtest/gtest.h>

namespace tolvex::singbox {
namespace {

// The connection a user made: a chosen server, the bypass off, an excluded application and site.
const ConnectParams kUsers{"https://h/sub", false, {"torrent.exe"}, {"bank.example"}, "de.example"};
const ConnectParams kOther{"https://h/other", true, {}, {"mail.example"}, std::nullopt};

using Step = std::function<void(SingBoxState&)>;

Step user_connect(const ConnectParams& params, bool succeeded) {
    return [params, succeeded](SingBoxState& state) {
        state.admit_connect([] { return false; });
        state.record_outcome(params, succeeded, state.attempt());
    };
}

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
        SingBoxState state;
        for (const auto& step : c.steps)
            step(state);
        EXPECT_EQ(state.snapshot().last_connect(), c.last);
    }
}

} // namespace
} // namespace tolvex::singbox
