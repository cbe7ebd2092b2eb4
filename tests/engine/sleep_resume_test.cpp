/*
 * Tests the path a power event takes from the resume hook to the reconnect worker and into the
 * shared SingBoxState. admit_resume decides whether a resume is acted on at all. ResumeHandler
 * then stops the engine and either launches a worker with the last connect or resets the record.
 * sleep_reconnect_worker probes the network through FakeReconnect, starts the engine and records
 * the outcome against the attempt it was given. Each test reads the result from the same record
 * held by app_, from the stop and launch counters, from the shell entries (a tray flag then one
 * event), and from the log and debug lines.
 */
#include "engine/engine_fixture.h"
#include "engine/fake_reconnect.h"
#include "engine/sleep_resume.h"
#include "engine/state.h"
#include "fixtures/engine_state.h"

#include <array>
#include <atomic>
#include <gtest/gtest.h>

namespace tolvex::engine {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;

using platform::PowerEvent;

// A resume is admitted when more than two whole seconds have passed since the last admitted one,
// counting truncated seconds. For example, 2999 ms counts as 2 and is ignored, while 3000 ms
// counts as 3 and is handled. In the 0, 2000, 4000 case the third event is 4 s from the mark at 0,
// because the ignored event at 2000 never became the mark.
TEST(AdmitResume, IgnoresEventsWithinTwoWholeSecondsOfTheLastHandledOne) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> times;
        std::vector<bool> handled;
    };
    const std::vector<Case> cases{
        {"first is always handled", {0ms}, {true}},
        {"one second apart", {0ms, 1000ms}, {true, false}},
        {"two seconds apart three times", {0ms, 2000ms, 4000ms}, {true, false, true}},
        {"2.9 s counts as 2 whole seconds", {0ms, 2900ms}, {true, false}},
        {"three seconds", {0ms, 3000ms}, {true, true}},
        {"an ignored event does not move the mark",
         {0ms, 1500ms, 2999ms, 3000ms},
         {true, false, false, true}},
        {"a clock that went back counts as no time", {10000ms, 5000ms}, {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty mark admits the first event whatever its time, and per the cases the mark only
        // moves when an event is admitted.
        std::optional<Clock::time_point> last;
        // Only differences between time points matter, so one base per case makes the offsets
        // absolute without depending on the real time.
        const Clock::time_point base = Clock::now();
        std::vector<bool> handled;
        for (auto t : c.times)
            handled.push_back(admit_resume(last, base + t));
        EXPECT_EQ(handled, c.handled);
    }
}

// Gives the handler its own app and a fresh SingBoxState. The launch and stop callbacks only
// record what they were asked, so nothing starts a thread or touches a real engine.
class ResumeTest : public testing::EngineTest {
protected:
    ResumeTest() {
        app_.manage(SingBoxState{});
        // Without a successful set_app the handler has no state to look at, and a resume does
        // nothing, as the handler without an app in GoingToSleep shows.
        EXPECT_TRUE(handler_.set_app(app_).ok());
    }

    // Replaces the whole record under its lock with the one testing::engine_state builds from the
    // snapshot, so the attempt numbering starts from whatever that builder gives.
    void set_state(const SingBoxSnapshot& wanted) {
        auto lock = app_.state<SingBoxState>().lock();
        **lock = testing::engine_state(wanted);
    }
    SingBoxSnapshot state() {
        auto lock = app_.state<SingBoxState>().lock();
        // Falls back to a default snapshot when the lock yields nothing.
        return lock ? (*lock)->snapshot() : SingBoxSnapshot{};
    }
    // The connection a user made: a chosen server, the bypass off, an excluded application and
    // excluded sites.
    static ConnectParams users_connection() {
        // The fields are, in the order vpn_on reads them: url, bypass flag, excluded apps,
        // excluded domains, preferred relay host.
        return {"https://api.example/sub/a",
                false,
                {"torrent.exe"},
                {"bank.example", "mail.example"},
                "relay.example"};
    }
    void vpn_on(bool with_last_connect = true) {
        // A connect without a URL is an engine that the status check found alive.
        if (!with_last_connect) {
            set_state({.running = true});
            return;
        }
        // Stores the user's connection as the last connect, which is what the reconnect later
        // repeats.
        const ConnectParams last = users_connection();
        set_state({.running = true,
                   .last_url = last.url,
                   .last_bypass_ru = last.bypass_ru,
                   .last_excluded_apps = last.excluded_apps,
                   .last_excluded_domains = last.excluded_domains,
                   .last_relay_host = last.preferred_relay_host});
    }

    // Kept in step with launched_attempts_: entry i of each comes from the same launch.
    std::vector<ConnectParams> launches_;
    std::vector<SingBoxState::Attempt> launched_attempts_;
    int stops_ = 0;
    // The launch callback receives the parameters and the attempt the hook put under way; the
    // second callback stands in for stopping the engine.
    ResumeHandler handler_{[this](AppHandle, ConnectParams params, SingBoxState::Attempt attempt) {
                               launches_.push_back(std::move(params));
                               launched_attempts_.push_back(attempt);
                           },
                           [this](const AppHandle&) { ++stops_; }};
    // One base for every power event in a test, so the offsets passed with it are what the
    // debounce sees.
    const Clock::time_point t0_ = Clock::now();
};

TEST_F(ResumeTest, ResumeWhileTheVpnRunsStopsItAndStartsOneWorker) {
    vpn_on();
    const LogCapture log;
    handler_.on_power_event(PowerEvent::Resumed, t0_);
    // One second after a handled resume this event is ignored, so stops_ and launches_ reflect a
    // single handling.
    handler_.on_power_event(PowerEvent::Resumed, t0_ + 1s);
    EXPECT_EQ(stops_, 1);
    // The worker makes the user's own connection again.
    EXPECT_EQ(launches_, std::vector<ConnectParams>{users_connection()});
    const SingBoxSnapshot after = state();
    // The hook marks the record as not running but connecting before the worker runs, so a status
    // read in between sees a reconnect under way.
    EXPECT_FALSE(after.running);
    EXPECT_TRUE(after.connecting);
    // The worker acts for the reconnect the hook put under way, and for nothing else.
    ASSERT_EQ(launched_attempts_.size(), 1u);
    // under_way confirms that the launched attempt is the record's current reconnect, not some
    // other attempt number.
    EXPECT_TRUE((*app_.state<SingBoxState>().lock())->under_way(launched_attempts_[0]));
    // Order matters: the tray is set off first, then the reconnecting event goes out with a null
    // payload.
    EXPECT_EQ(shell_->entries(), (std::vector<testing::RecordingShell::Entry>{
                                     {"tray", "false"}, {"vpn-reconnecting-after-sleep", "null"}}));
    EXPECT_TRUE(log.has(logging::Level::Warn, logging::kWindowsPowerTarget,
                        "Выход из сна при активном VPN — останавливаем sing-box"));
    EXPECT_EQ(debug_lines(),
              std::vector<std::string>{"sleep resume: VPN был активен, останавливаем и запускаем реконнект"});
}

TEST_F(ResumeTest, ResumeWhileTheVpnIsOffStillCountsForTheDebounce) {
    // Nothing is running yet, so nothing is stopped, but the event still sets the debounce mark at
    // t0_.
    handler_.on_power_event(PowerEvent::Resumed, t0_);
    vpn_on();
    // At 2 s after that mark this resume is ignored even though the VPN is now on; at 3 s the next
    // one is handled.
    handler_.on_power_event(PowerEvent::Resumed, t0_ + 2s);
    EXPECT_EQ(stops_, 0);
    EXPECT_TRUE(launches_.empty());
    EXPECT_TRUE(shell_->entries().empty());
    handler_.on_power_event(PowerEvent::Resumed, t0_ + 3s);
    EXPECT_EQ(stops_, 1);
}

// A running record with no URL has nothing to repeat, so the hook stops the engine, clears both
// flags and sends the reset event instead of launching.
TEST_F(ResumeTest, RunningWithoutAUrlIsResetNotReconnected) {
    vpn_on(false);
    handler_.on_power_event(PowerEvent::Resumed, t0_);
    EXPECT_EQ(stops_, 1);
    EXPECT_TRUE(launches_.empty());
    EXPECT_FALSE(state().running);
    EXPECT_FALSE(state().connecting);
    EXPECT_EQ(shell_->entries(), (std::vector<testing::RecordingShell::Entry>{
                                     {"tray", "false"}, {"vpn-reset-after-sleep", "null"}}));
}

TEST_F(ResumeTest, GoingToSleepAndMissingPartsChangeNothing) {
    vpn_on();
    // Going to sleep is not a resume: no stop, and no debounce mark either.
    handler_.on_power_event(PowerEvent::AboutToSleep, t0_);
    EXPECT_EQ(stops_, 0);

    ResumeHandler without_app(
        [this](AppHandle, ConnectParams, SingBoxState::Attempt) { launches_.push_back({}); },
        [this](const AppHandle&) { ++stops_; });
    // A handler never given an app acts on nothing, even though the callbacks are wired.
    without_app.on_power_event(PowerEvent::Resumed, t0_);
    EXPECT_EQ(stops_, 0);

    // The test expects that after a throw while the state lock was held, later resumes act on
    // nothing.
    try {
        auto lock = app_.state<SingBoxState>().lock();
        throw std::runtime_error("fault inside the state lock");
    } catch (const std::runtime_error&) {
    }
    // 30 s is well past the debounce, so the lack of action comes from the earlier throw, not from
    // the timing.
    handler_.on_power_event(PowerEvent::Resumed, t0_ + 30s);
    EXPECT_EQ(stops_, 0);
    EXPECT_TRUE(launches_.empty());
    EXPECT_TRUE(shell_->entries().empty());
}

TEST(InstallResumeHandler, NeedsTheMainWindow) {
    testing::TempDir dir;
    // A null main window makes the install fail with the error string checked below.
    const auto installed = install_resume_handler(AppHandle(Deployment{}, testing::paths_in(dir)), nullptr);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "окно main не найдено");
}

// Runs the worker synchronously on the test thread, with FakeReconnect supplying the network
// probe, the waits and the start and counting each call.
class SleepWorkerTest : public ResumeTest {
protected:
    // The worker of the newest attempt, as the hook launches it.
    void run() {
        // Takes the newest attempt from the record, as the hook would hand to the worker it
        // launches.
        const auto attempt = (*app_.state<SingBoxState>().lock())->attempt();
        sleep_reconnect_worker(app_, users_connection(), attempt, fake_.deps());
    }
    testing::FakeReconnect fake_;
};

// The network probe never succeeds, so the worker probes 24 times and waits 500 ms after each: 24
// × 500 ms = 12 s. It then gives up without starting, clears connecting and sends the reset event.
TEST_F(SleepWorkerTest, NetworkThatNeverComesBackGivesUpAfter24Probes) {
    set_state({.connecting = true});
    const LogCapture log;
    run();
    EXPECT_EQ(fake_.probes, 24);
    EXPECT_EQ(fake_.waits, std::vector<std::chrono::milliseconds>(24, 500ms));
    EXPECT_TRUE(fake_.starts.empty());
    EXPECT_FALSE(state().connecting);
    EXPECT_EQ(shell_->entries(), (std::vector<testing::RecordingShell::Entry>{
                                     {"tray", "false"}, {"vpn-reset-after-sleep", "null"}}));
    EXPECT_TRUE(log.has(logging::Level::Warn, logging::kWindowsPowerTarget,
                        "авто-реконнект: сеть не поднялась за 12с — отмена"));
    EXPECT_EQ(debug_lines(), std::vector<std::string>{"sleep reconnect: ожидаем сеть..."});
}

TEST_F(SleepWorkerTest, UserDisconnectCancelsItSilently) {
    struct Case {
        const char* name;
        // If true, the record already shows no connect under way when the worker first looks;
        // otherwise the probe itself cancels the attempt and then reports the network up.
        bool cleared_before_waiting; // else: cleared while the probe ran
        const char* line;
    };
    static constexpr std::array cases{
        Case{"while it waits", true, "авто-реконнект отменён пользователем"},
        Case{"after the network came up", false,
             "авто-реконнект отменён пользователем (после ожидания сети)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_state({.connecting = !c.cleared_before_waiting});
        // A fresh fake per case, so the probe counters and starts from the previous case do not
        // carry over.
        fake_ = testing::FakeReconnect{};
        fake_.network = [this](int) {
            (*app_.state<SingBoxState>().lock())->cancel(); // the user's disconnect
            return true;
        };
        const LogCapture log;
        run();
        // Each point of cancellation has its own info line, and neither start nor shell entry
        // follows.
        EXPECT_TRUE(log.has(logging::Level::Info, logging::kWindowsPowerTarget, c.line));
        EXPECT_TRUE(fake_.starts.empty());
        EXPECT_TRUE(shell_->entries().empty());
    }
}

TEST_F(SleepWorkerTest, ReconnectsWithTheUsersConnectionOnceTheNetworkIsUp) {
    set_state({.connecting = true, .last_url = "https://old.example/sub"});
    // The network comes up only when the probe is given 3, so the worker goes through some failed
    // probes before it starts.
    fake_.network = [](int probe) { return probe == 3; };
    const LogCapture log;
    run();
    ASSERT_EQ(fake_.starts.size(), 1u);
    // Compares only the ConnectParams part of the recorded start with the user's connection.
    EXPECT_EQ(static_cast<const ConnectParams&>(fake_.starts[0]), users_connection());
    const SingBoxSnapshot after = state();
    EXPECT_TRUE(after.running);
    EXPECT_FALSE(after.connecting);
    // A successful reconnect replaces the old last URL with the whole user connection it made.
    EXPECT_EQ(after.last_connect(), users_connection());
    EXPECT_EQ(shell_->entries(), (std::vector<testing::RecordingShell::Entry>{
                                     {"tray", "true"}, {"vpn-reconnected-after-sleep", "null"}}));
    EXPECT_EQ(debug_lines(), (std::vector<std::string>{"sleep reconnect: ожидаем сеть...",
                                                       "sleep reconnect: сеть ОК, запускаем sing-box...",
                                                       "sleep reconnect: SUCCESS"}));
    EXPECT_EQ(log.messages(logging::kWindowsPowerTarget),
              (std::vector<std::string>{"авто-реконнект после сна: ожидаем сеть...",
                                        "авто-реконнект после сна: сеть поднялась, подключаемся...",
                                        "авто-реконнект после сна: успешно"}));
}

// A start refused because another start held the lock takes the reconnect back and ends the
// worker silently: a connect under way besides it stays so (its start records the outcome), and
// with none nothing is left under way.
TEST_F(SleepWorkerTest, StartRefusedByAnotherStartTakesTheReconnectBack) {
    struct Case {
        const char* name;
        bool other_under_way;
    };
    const std::vector<Case> cases{{"another connect under way", true}, {"nothing else under way", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_state({.connecting = c.other_under_way});
        // The reconnect is begun directly on the record, without going through the hook, so this
        // case controls whether another connect was already under way.
        const auto attempt = (*app_.state<SingBoxState>().lock())->begin_reconnect();
        // A new shell and a removed debug log per case, so the checks below see only this case's
        // output.
        auto shell = std::make_shared<testing::RecordingShell>();
        app_.set_shell(shell);
        std::filesystem::remove(debug_log_path(paths()));
        fake_ = testing::FakeReconnect{};
        fake_.network = [](int) { return true; };
        // The fake's start reports a refusal, as when another start held the lock.
        fake_.outcome = StartOutcome::refused();
        sleep_reconnect_worker(app_, users_connection(), attempt, fake_.deps());
        EXPECT_EQ(fake_.starts.size(), 1u);
        // The refusal gives back only the reconnect: a connect under way beside it keeps
        // connecting, and with none connecting ends false.
        EXPECT_EQ(state().connecting, c.other_under_way);
        EXPECT_TRUE(shell->entries().empty());
        EXPECT_FALSE(debug_has("sleep reconnect: FAILED"));
    }
}

// A disconnect cancels the reconnect even when the user connects again before the worker looks:
// the new connect is the user's own, and the worker neither starts for it nor ends it.
TEST_F(SleepWorkerTest, AConnectOfTheUsersAfterADisconnectIsNotTheReconnects) {
    set_state({.connecting = true});
    // The reconnect's attempt is read before the disconnect, so the worker later holds an attempt
    // that has been cancelled.
    const auto reconnect = (*app_.state<SingBoxState>().lock())->attempt();
    {
        auto lock = app_.state<SingBoxState>().lock();
        (*lock)->cancel();
        // The user's new connect is admitted as a newer attempt after the cancel, and the worker
        // must treat it as not its own.
        ASSERT_EQ((*lock)->admit_connect([] { return false; }), SingBoxState::Admission::Admitted);
    }
    fake_.network = [](int) { return true; };
    const LogCapture log;
    sleep_reconnect_worker(app_, users_connection(), reconnect, fake_.deps());
    EXPECT_TRUE(
        log.has(logging::Level::Info, logging::kWindowsPowerTarget, "авто-реконнект отменён пользователем"));
    EXPECT_TRUE(fake_.starts.empty());
    // The worker leaves the user's connect under way rather than ending it.
    EXPECT_TRUE(state().connecting) << "the user's connect is still under way";
    EXPECT_TRUE(shell_->entries().empty());
}

TEST_F(SleepWorkerTest, FailedReconnectResetsTheConnection) {
    set_state({.connecting = true, .last_url = "https://old.example/sub"});
    fake_.network = [](int) { return true; };
    // The start fails, so record_outcome gets a failure for this attempt.
    fake_.outcome = Err("sing-box упал сразу после запуска:\n");
    const LogCapture log;
    run();
    const SingBoxSnapshot after = state();
    EXPECT_FALSE(after.running);
    EXPECT_FALSE(after.connecting);
    // Only a success replaces the last connect, so the old URL stays after the failed reconnect.
    EXPECT_EQ(after.last_url, "https://old.example/sub");
    EXPECT_EQ(shell_->entries(), (std::vector<testing::RecordingShell::Entry>{
                                     {"tray", "false"}, {"vpn-reset-after-sleep", "null"}}));
    EXPECT_TRUE(debug_has("sleep reconnect: FAILED"));
    EXPECT_TRUE(log.has(logging::Level::Warn, logging::kWindowsPowerTarget,
                        "авто-реконнект после сна: ошибка подключения"));
}

} // namespace
} // namespace tolvex::engine
