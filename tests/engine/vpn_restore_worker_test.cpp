#include "api/domain.h"
#include "engine/engine_fixture.h"
#include "engine/fake_reconnect.h"
#include "engine/ruleset.h"
#include "engine/state.h"
#include "engine/vpn_restore_worker.h"
#include "fixtures/engine_state.h"
#include "fixtures/fake_service.h"

#include <gtest/gtest.h>

namespace tolvex::engine {
namespace {

using namespace std::chrono_literals;
using testing::FakeReconnect;
using testing::LogCapture;
using Entry = testing::RecordingShell::Entry;

class RestoreWorkerTest : public testing::EngineTest {
protected:
    RestoreWorkerTest() { app_.manage(SingBoxState{}); }

    SingBoxSnapshot state() {
        auto lock = app_.state<SingBoxState>().lock();
        return lock ? (*lock)->snapshot() : SingBoxSnapshot{};
    }
    // The connection a user made: a chosen server, the bypass off, an excluded application and
    // an excluded site.
    static ConnectParams users_connection() {
        return {"https://api.example/sub/r", false, {"torrent.exe"}, {"bank.example"}, "relay.example"};
    }
    void run(const ConnectParams& params = users_connection()) {
        SingBoxState::Attempt attempt = 0;
        restore_reconnect_worker(app_, params, attempt, fake_.deps());
    }

    FakeReconnect fake_;
};

TEST_F(RestoreWorkerTest, NetworkDownForAllProbesGivesUpWithoutTouchingTheTray) {
    const LogCapture log;
    run();
    std::vector<std::chrono::milliseconds> expected{3s};
    expected.insert(expected.end(), 20, 500ms);
    EXPECT_EQ(fake_.waits, expected);
    EXPECT_TRUE(fake_.starts.empty());
    EXPECT_FALSE(state().connecting);
    EXPECT_EQ(shell_->entries(), (std::vector<Entry>{{"vpn-reconnecting-after-sleep", "null"},
                                                     {"vpn-reset-after-sleep", "null"}}));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(debug_lines().empty());
}

TEST_F(RestoreWorkerTest, SuccessMakesAndRecordsTheRestoredConnection) {
    struct Case {
        const char* name;
        ConnectParams restored;
    };
    const std::vector<Case> cases{
        {"the user's connection", users_connection()},
        // A record of an older version: the bypass on, no applications, no relay host.
        {"the URL and the sites alone",
         ConnectParams{"https://api.example/sub/r", true, {}, {"bank.example"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An adopted engine, which the worker does not look at.
        **app_.state<SingBoxState>().lock() = testing::engine_state({.running = true});
        auto recorder = std::make_shared<testing::RecordingShell>();
        app_.set_shell(recorder);
        fake_ = FakeReconnect{};
        fake_.network = [](int probe) { return probe == 2; };
        run(c.restored);
        ASSERT_EQ(fake_.starts.size(), 1u);
        EXPECT_EQ(static_cast<const ConnectParams&>(fake_.starts[0]), c.restored);
        const SingBoxSnapshot after = state();
        EXPECT_TRUE(after.running);
        EXPECT_FALSE(after.connecting);
        // What the next exit writes into the record again.
        EXPECT_EQ(after.last_connect(), c.restored);
        EXPECT_EQ(recorder->entries(), (std::vector<Entry>{{"vpn-reconnecting-after-sleep", "null"},
                                                           {"tray", "true"},
                                                           {"vpn-reconnected-after-sleep", "null"}}));
    }
}

TEST_F(RestoreWorkerTest, FailedStartResetsAndShowsTheTrayDisconnected) {
    fake_.network = [](int) { return true; };
    fake_.outcome = Err("Ошибка подписки: x");
    run();
    EXPECT_FALSE(state().running);
    EXPECT_FALSE(state().connecting);
    EXPECT_EQ(shell_->entries(), (std::vector<Entry>{{"vpn-reconnecting-after-sleep", "null"},
                                                     {"tray", "false"},
                                                     {"vpn-reset-after-sleep", "null"}}));
}

// A start refused because another start held the lock takes the restore back and ends the
// worker silently: a user's connect made in the first seconds stays under way (its start records
// the outcome), and with none nothing is left under way.
TEST_F(RestoreWorkerTest, StartRefusedByAnotherStartTakesTheRestoreBack) {
    struct Case {
        const char* name;
        bool users_connect;
    };
    const std::vector<Case> cases{{"the user's connect under way", true}, {"nothing else under way", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        **app_.state<SingBoxState>().lock() = SingBoxState{};
        if (c.users_connect) {
            ASSERT_EQ((*app_.state<SingBoxState>().lock())->admit_connect([] { return false; }),
                      SingBoxState::Admission::Admitted);
        }
        auto recorder = std::make_shared<testing::RecordingShell>();
        app_.set_shell(recorder);
        fake_ = FakeReconnect{};
        fake_.network = [](int) { return true; };
        fake_.outcome = StartOutcome::refused();
        run();
        EXPECT_EQ(fake_.starts.size(), 1u);
        EXPECT_EQ(state().connecting, c.users_connect);
        EXPECT_FALSE(state().running);
        EXPECT_EQ(recorder->entries(), (std::vector<Entry>{{"vpn-reconnecting-after-sleep", "null"}}));
    }
}

TEST_F(RestoreWorkerTest, UserDisconnectEndsItSilently) {
    struct Case {
        const char* name;
        bool network;
    };
    const std::vector<Case> cases{{"after a failed probe", false}, {"after the network came up", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<testing::RecordingShell>();
        app_.set_shell(recorder);
        fake_ = FakeReconnect{};
        fake_.network = [&](int) {
            (*app_.state<SingBoxState>().lock())->cancel(); // the user's disconnect, while the probe ran
            return c.network;
        };
        run();
        EXPECT_EQ(fake_.probes, 1);
        EXPECT_TRUE(fake_.starts.empty());
        EXPECT_EQ(recorder->entries(), (std::vector<Entry>{{"vpn-reconnecting-after-sleep", "null"}}));
    }
}

// A VPN that was on at exit comes back at the next start: the real probe, start and engine.
TEST_F(RestoreWorkerTest, LaunchedWorkerBringsTheTunnelBack) {
    testing::FakeService api;
    testing::RefusingPort refused;
    api.on("GET", "/sub/r", {.body = "vless://u@203.0.113.7:443?security=tls#R"});
    Deployment deployment = testing::loopback_deployment(api.host(), refused.host());
    // The readiness probe's target: any port that accepts TCP connections.
    deployment.public_dns_server = api.host();
    AppHandle app(deployment, installed_program());
    app.set_shell(shell_);
    app.manage(SingBoxState{});
    app.manage(api::DomainState{});
    set_sleeper([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d >= 30s ? 1ms : d / 10); });

    ASSERT_TRUE(
        launch_restore_reconnect_worker(app, ConnectParams{api.url("/sub/r"), true, {}, {"bank.example"}}));
    ASSERT_TRUE(shell_->wait_for_entries(3, 30s));
    EXPECT_EQ(shell_->events(),
              (std::vector<std::string>{"vpn-reconnecting-after-sleep", "vpn-reconnected-after-sleep"}));
    EXPECT_TRUE(read_pid_alive(app));
    {
        auto lock = app.state<SingBoxState>().lock();
        EXPECT_TRUE((*lock)->running());
        EXPECT_EQ((*lock)->snapshot().last_url, api.url("/sub/r"));
    }
    platform_stop(app);
    for (int i = 0; i < 4000 && ruleset_refresh_running(); ++i)
        std::this_thread::sleep_for(5ms);
}

TEST(ProbeTarget, PortFiftyThreeUnlessTheSettingNamesOne) {
    EXPECT_EQ(probe_target("1.1.1.1"), (std::pair<std::string, std::uint16_t>{"1.1.1.1", 53}));
    EXPECT_EQ(probe_target("127.0.0.1:47306"), (std::pair<std::string, std::uint16_t>{"127.0.0.1", 47306}));
    EXPECT_EQ(probe_target("2606:4700::1111"),
              (std::pair<std::string, std::uint16_t>{"2606:4700::1111", 53}));
}

} // namespace
} // namespace tolvex::engine
