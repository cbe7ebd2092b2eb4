/*
 * Exercises the VPN connect, disconnect and status commands against a local fake subscription
 * service, both through their argument-parsing command wrappers and through their bodies called
 * directly. Engine start and stop are swapped for EngineCalls built by fixed_outcome or HeldStart
 * when a test must pick the outcome or pause a start partway; otherwise the real start runs. The
 * fixture's sleeper shortens waits so polling loops finish fast, and some tests replace it to
 * inject a disconnect at one particular wait. Each test then reads back the shared SingBoxState
 * snapshot, the tray updates the recording shell saw, the debug log lines and the process-id file
 * to check what a command left behind.
 */
#include "api/domain.h"
#include "engine/engine_fixture.h"
#include "engine/vpn_commands.h"
#include "fixtures/call_recorder.h"
#include "fixtures/engine_state.h"
#include "fixtures/fake_service.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>

namespace tolvex::engine {
namespace {

using namespace std::chrono_literals;
using testing::CommandReply;
using testing::LogCapture;

// Served as the whole subscription body, so every download of it yields exactly one node.
constexpr const char* kLink = "vless://uuid-1@203.0.113.7:443?security=tls&type=tcp#One";

// Builds vpn_connect JSON arguments with one fixed excluded app and domain. The relay is inserted
// as raw JSON text: the default gives null, and a host must bring its own quotes, as in
// "\"relay.example\"".
std::string connect_args(const std::string& url, const std::string& relay = "null") {
    return R"({"subscriptionUrl":")" + url +
           R"(","bypassRu":false,"excludedApps":["a.exe"],"excludedDomains":["bank.example"],"preferredRelayHost":)" +
           relay + "}";
}

// A start that waits until the test lets it finish, with the outcome the test chose.
class HeldStart {
public:
    // Returns engine calls whose start signals entered_, then blocks until finish and returns the
    // outcome finish stored; stop counts into stops when one is given. The lambdas capture this,
    // so the HeldStart must outlive any start they run.
    EngineCalls calls(std::atomic<int>* stops = nullptr) {
        EngineCalls engine;
        engine.start = [this](const AppHandle&, const StartRequest&) -> StartOutcome {
            // A promise can be set only once, so each HeldStart serves a single start; a second
            // start would throw future_error here.
            entered_.set_value();
            release_.wait();
            // Read only after release_ is ready, so the write to outcome_ in finish is visible
            // here.
            return outcome_;
        };
        engine.stop = [stops](const AppHandle&) {
            if (stops)
                ++*stops;
        };
        return engine;
    }
    // An ASSERT inside a void helper returns only from the helper, so a timeout fails the test
    // without stopping the caller.
    void wait_entered() { ASSERT_EQ(entered_future_.wait_for(20s), std::future_status::ready); }
    // outcome_ must be written before done_ is set, since setting it wakes the held start, which
    // then reads outcome_; finish may run only once.
    void finish(StartOutcome outcome) {
        outcome_ = std::move(outcome);
        done_.set_value();
    }

private:
    std::promise<void> entered_;
    // Initialised from entered_, which is declared first, so the promise exists when get_future
    // runs.
    std::future<void> entered_future_ = entered_.get_future();
    std::promise<void> done_;
    std::shared_future<void> release_ = done_.get_future().share();
    StartOutcome outcome_;
};

// Engine calls whose start returns a copy of the given outcome at once and whose stop counts into
// stops if given; the counter must outlive the returned calls.
EngineCalls fixed_outcome(StartOutcome outcome, std::atomic<int>* stops = nullptr) {
    EngineCalls engine;
    engine.start = [outcome](const AppHandle&, const StartRequest&) { return outcome; };
    engine.stop = [stops](const AppHandle&) {
        if (stops)
            ++*stops;
    };
    return engine;
}

// Fixture that wires the app to the fake subscription service and a refusing port, with fresh
// domain and engine state.
class VpnCommandTest : public testing::EngineTest {
protected:
    // The sleeper scales waits: a 3s wait sleeps 300ms, and any wait of 30s or more sleeps 1ms.
    VpnCommandTest() {
        // Rebuilds the handle on a loopback deployment naming the fake service and the refusing
        // port, keeping the fixture's paths.
        app_ = AppHandle(testing::loopback_deployment(api_.host(), refused_.host()), app_.paths());
        app_.set_shell(shell_);
        app_.manage(api::DomainState{});
        app_.manage(SingBoxState{});
        // Default subscription route, answered at once; tests needing a slow download register it
        // again with a delay.
        api_.on("GET", "/sub/abc", {.body = kLink});
        // Engine waits at a tenth; the refresh loop's long ones at once.
        set_sleeper(
            [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d >= 30s ? 1ms : d / 10); });
    }

    std::string url() const { return api_.url("/sub/abc"); }
    StartRequest request() const {
        StartRequest r;
        r.url = url();
        r.bypass_ru = false;
        return r;
    }

    // Copies the snapshot under the state lock; if the lock yields nothing, as after poison_state,
    // a default snapshot comes back.
    SingBoxSnapshot state() {
        auto lock = app_.state<SingBoxState>().lock();
        return lock ? (*lock)->snapshot() : SingBoxSnapshot{};
    }
    // Replaces the whole engine state built from the snapshot; the lock is dereferenced unchecked,
    // so callers use it only while the lock is usable.
    void set_state(const SingBoxSnapshot& wanted) {
        auto lock = app_.state<SingBoxState>().lock();
        **lock = testing::engine_state(wanted);
    }
    // Throws while holding the state lock so the lock is left poisoned for every later user; the
    // exception itself is swallowed.
    void poison_state() {
        try {
            auto lock = app_.state<SingBoxState>().lock();
            throw std::runtime_error("a task failed while holding the state");
        } catch (const std::runtime_error&) {
        }
    }
    // Spawns the engine on a freshly written config without touching SingBoxState, so the record
    // and the real process disagree; a failed spawn fails the test.
    void start_engine_behind_the_records_back() {
        const auto started = platform_start(app_, TOLVEX_STANDIN_ENGINE, write_config());
        ASSERT_TRUE(started.ok()) << started.error();
    }

    // Connects with the real start, disconnects during the download (or while the started engine
    // is being checked) and checks that nothing of the connect is left.
    void expect_cancelled_by_disconnect(bool during_download) {
        // A 1500ms delay keeps the connect inside its download long enough for the disconnect to
        // land there.
        api_.on("GET", "/sub/abc", {.body = kLink, .delay = during_download ? 1500ms : 0ms});
        auto disconnected = std::make_shared<std::atomic<bool>>(false);
        // Fires the disconnect from inside the connect's own 3s settle wait, once only thanks to
        // exchange; the flag lives in a shared_ptr so the lambda keeps it alive.
        set_sleeper([this, during_download, disconnected](std::chrono::milliseconds d) {
            // The wait for the engine to settle after its start.
            if (!during_download && d == 3s && !disconnected->exchange(true))
                std::thread([this] { EXPECT_TRUE(vpn_disconnect_body(app_).ok()); }).join();
            std::this_thread::sleep_for(d >= 30s ? 1ms : d / 10);
        });
        // Runs the connect on another thread so this one is free to disconnect while it downloads.
        auto connect = std::async(std::launch::async, [&] { return vpn_connect_body(app_, request()); });
        if (during_download) {
            // Polls up to 4000 times at 5ms, about 20s, until the fake service has seen the
            // download request.
            for (int i = 0; i < 4000 && api_.requests().empty(); ++i)
                std::this_thread::sleep_for(5ms);
            ASSERT_EQ(api_.requests().size(), 1u);
            EXPECT_TRUE(vpn_disconnect_body(app_).ok());
        }
        const auto outcome = connect.get();
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "Подключение отменено");
        EXPECT_FALSE(std::filesystem::exists(pid_file_path(paths())));
        // Every engine the connect spawned, found by the PID after the last '=' of its spawn log
        // line, must be dead.
        for (const auto& line : debug_lines()) {
            if (line.starts_with("platform_start: sing-box spawned PID=")) {
                EXPECT_FALSE(platform::process_alive(*parse_pid(line.substr(line.rfind('=') + 1))));
            }
        }
        const SingBoxSnapshot after = state();
        EXPECT_FALSE(after.running);
        EXPECT_FALSE(after.connecting);
        EXPECT_EQ(after.last_url, std::nullopt) << "nothing for the exit to restore";
        // Exactly one tray update, to disconnected.
        EXPECT_EQ(shell_->tray_updates(), std::vector<bool>{false});
        EXPECT_FALSE(vpn_status_body(app_).running);
    }

    // Port that refuses connections, given to the deployment as its second host.
    testing::RefusingPort refused_;
    testing::FakeService api_;
};

// Runs all three command wrappers end to end with the real start and compares each reply whole,
// including its JSON text.
TEST_F(VpnCommandTest, ConnectStatusAndDisconnectThroughTheirCalls) {
    const CommandReply connected =
        testing::invoke(vpn_connect, app_, "vpn_connect", connect_args(url(), "\"relay.example\""));
    EXPECT_EQ(connected, (CommandReply{true, "null", 1}));
    SingBoxSnapshot after = state();
    EXPECT_TRUE(after.running);
    EXPECT_FALSE(after.connecting);
    // Every choice the connect was made with, for the exit record and the automatic reconnects.
    EXPECT_EQ(after.last_connect(),
              (ConnectParams{url(), false, {"a.exe"}, {"bank.example"}, "relay.example"}));
    // The recorded PID must belong to a live process.
    EXPECT_TRUE(read_pid_alive(app_));

    EXPECT_EQ(testing::invoke(vpn_status, app_, "vpn_status", "{}"),
              (CommandReply{true, R"({"running":true,"connecting":false})", 1}));

    EXPECT_EQ(testing::invoke(vpn_disconnect, app_, "vpn_disconnect", "{}"), (CommandReply{true, "null", 1}));
    after = state();
    EXPECT_FALSE(after.running);
    EXPECT_FALSE(after.connecting);
    EXPECT_EQ(after.last_url, url()); // the last good connect survives a disconnect
    EXPECT_FALSE(read_pid_alive(app_));
    EXPECT_FALSE(std::filesystem::exists(pid_file_path(paths())));
    // One tray update per command: connected, then disconnected.
    EXPECT_EQ(shell_->tray_updates(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(debug_has("vpn_connect: start"));
    EXPECT_TRUE(debug_has("vpn_connect: SUCCESS"));
    EXPECT_TRUE(debug_has("vpn_disconnect: called"));
}

// Bad arguments fail during parsing: no connecting flag, no download and no start log line.
TEST_F(VpnCommandTest, ConnectArgumentsAreReadBeforeAnythingRuns) {
    struct Case {
        const char* name;
        std::string args;
        std::string error;
    };
    const std::vector<Case> cases{
        {"missing bypassRu", R"({"subscriptionUrl":"u","excludedApps":[],"excludedDomains":[]})",
         "invalid args `bypassRu` for command `vpn_connect`: command vpn_connect missing required key "
         "bypassRu"},
        {"relay host of the wrong type",
         R"({"subscriptionUrl":"u","bypassRu":true,"excludedApps":[],"excludedDomains":[],"preferredRelayHost":5})",
         "invalid args `preferredRelayHost` for command `vpn_connect`: invalid type: integer `5`, expected a "
         "string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandReply reply = testing::invoke(vpn_connect, app_, "vpn_connect", c.args);
        EXPECT_FALSE(reply.ok);
        EXPECT_TRUE(reply.text.starts_with("invalid args `")) << reply.text;
        // Only the text before the first colon is compared, such as "invalid args `bypassRu` for
        // command `vpn_connect`"; what follows is the JSON parser's wording.
        EXPECT_EQ(reply.text.substr(0, c.error.find(':')), c.error.substr(0, c.error.find(':')));
        EXPECT_FALSE(state().connecting);
        EXPECT_TRUE(api_.requests().empty());
        EXPECT_FALSE(debug_has("vpn_connect: start"));
    }
}

// With a real engine running and the record agreeing, connect is refused before it logs its start,
// and the record is kept.
TEST_F(VpnCommandTest, ConnectWhileTheEngineRunsIsRefusedAndChangesNothing) {
    start_engine_behind_the_records_back();
    set_state({.running = true, .last_url = "https://before.example/sub"});
    // fixed_outcome({}) would succeed, so the refusal must come from the running check, not from
    // the start.
    const auto refused = vpn_connect_body(app_, request(), fixed_outcome({}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "VPN уже запущен");
    EXPECT_EQ(state().last_url, "https://before.example/sub");
    EXPECT_FALSE(state().connecting);
    // Fewer than ten lines and no start line: the refusal comes before the connect logs anything
    // of its own.
    EXPECT_TRUE(debug_lines().size() < 10u && !debug_has("vpn_connect: start"));
    EXPECT_TRUE(shell_->entries().empty());
}

// The record says running but no engine process exists, so connect warns, resets the flag and goes
// on to a successful start.
TEST_F(VpnCommandTest, ConnectWithAStaleRunningFlagResetsItAndGoesAhead) {
    set_state({.running = true});
    const LogCapture log;
    const auto connected = vpn_connect_body(app_, request(), fixed_outcome({}));
    EXPECT_TRUE(connected.ok());
    EXPECT_TRUE(log.has(logging::Level::Warn, logging::kLibTarget,
                        "state.running=true but sing-box not running — resetting"));
    EXPECT_TRUE(state().running);
}

// While the first connect is held inside its start, a second one is refused and status shows
// connecting but not running.
TEST_F(VpnCommandTest, OfTwoConnectsAtOnceOnlyOneIsAdmitted) {
    HeldStart held;
    auto first =
        std::async(std::launch::async, [&] { return vpn_connect_body(app_, request(), held.calls()); });
    held.wait_entered();
    // The bodies directly: the commands' own helper waits for every job, the held one included.
    const auto second = vpn_connect_body(app_, request(), fixed_outcome({}));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "Подключение уже выполняется");
    // Status mid-connect: running false, connecting true.
    EXPECT_EQ(vpn_status_body(app_), (VpnStatus{false, true}));
    // An empty outcome lets the held connect succeed.
    held.finish({});
    EXPECT_TRUE(first.get().ok());
    EXPECT_EQ(state().running, true);
    EXPECT_EQ(state().connecting, false);
}

// A failure is acted on as a failure whatever its text reads like: only the outcome's kind tells
// a refused or cancelled start.
TEST_F(VpnCommandTest, FailedStartIsStoppedShownAndReportedUnchanged) {
    // Includes texts equal to the in-progress and cancelled replies: each must still be handled as
    // an ordinary failure, with one stop, one tray update and the earlier URL and relay kept.
    for (const std::string failure :
         {"sing-box упал", "Подключение уже выполняется", "Подключение отменено"}) {
        SCOPED_TRACE(failure);
        // A fresh shell and debug log per case, so tray updates and lines are counted for this
        // case alone.
        auto shell = std::make_shared<testing::RecordingShell>();
        app_.set_shell(shell);
        std::filesystem::remove(debug_log_path(paths()));
        set_state({.last_url = "https://good.example/sub", .last_relay_host = "old.example"});
        std::atomic<int> stops{0};
        // Err(failure) gives an outcome of the failure kind; the refused kind is made only by
        // StartOutcome::refused().
        const auto failed = vpn_connect_body(app_, request(), fixed_outcome(Err(failure), &stops));
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), failure);
        EXPECT_EQ(stops.load(), 1);
        EXPECT_EQ(shell->tray_updates(), std::vector<bool>{false});
        const SingBoxSnapshot after = state();
        EXPECT_FALSE(after.running);
        EXPECT_FALSE(after.connecting);
        EXPECT_EQ(after.last_url, "https://good.example/sub");
        EXPECT_EQ(after.last_relay_host, "old.example");
        // Exactly two debug lines: the start and the failure with its text unchanged.
        EXPECT_EQ(debug_lines(),
                  (std::vector<std::string>{"vpn_connect: start", "vpn_connect: FAILED — " + failure}));
    }
}

// A connect that meets a reconnect's start leaves that start's engine running; the debug log
// tells of the refused connect as of every failed one.
TEST_F(VpnCommandTest, ConnectRefusedByARunningStartChangesNothing) {
    // Delays the download so the reconnect's start sits in it, holding the start lock.
    api_.on("GET", "/sub/abc", {.body = kLink, .delay = 1500ms});
    auto reconnect = std::async(std::launch::async, [&] { return start(app_, request()); });
    for (int i = 0; i < 4000 && api_.requests().empty(); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(api_.requests().size(), 1u);

    // Runs with the real start, which finds the start lock held and is refused.
    const auto refused = vpn_connect_body(app_, request());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Подключение уже выполняется");
    EXPECT_TRUE(shell_->entries().empty());
    EXPECT_TRUE(debug_has("vpn_connect: FAILED — Подключение уже выполняется"));
    EXPECT_FALSE(state().running);

    // The reconnect then finishes with a live engine, and the refused connect ran no stop: neither
    // the no-PID-file line nor any platform_stop header appears.
    const auto outcome = reconnect.get();
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_TRUE(read_pid_alive(app_));
    EXPECT_FALSE(debug_has("platform_stop: no PID file, running reset_wintun_adapter anyway"));
    const auto lines = debug_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("=== platform_stop"); }),
              0);
}

// A start that throws: the reply carries kStartJobFailed, the task wording and the exception
// message, and only connecting is cleared, with no stop, shell entry or FAILED line.
TEST_F(VpnCommandTest, StartJobThatEndsAbnormallyOnlyClearsConnecting) {
    std::atomic<int> stops{0};
    // Takes fixed_outcome's counting stop, then replaces its start with one that throws.
    EngineCalls engine = fixed_outcome({}, &stops);
    engine.start = [](const AppHandle&, const StartRequest&) -> StartOutcome {
        throw std::runtime_error("boom");
    };
    const auto failed = vpn_connect_body(app_, request(), engine);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().starts_with(std::string(kStartJobFailed) + "task ")) << failed.error();
    EXPECT_NE(failed.error().find("panicked with message \"boom\""), std::string::npos) << failed.error();
    EXPECT_FALSE(state().connecting);
    EXPECT_EQ(stops.load(), 0);
    EXPECT_TRUE(shell_->entries().empty());
    EXPECT_EQ(debug_lines(), std::vector<std::string>{"vpn_connect: start"});
}

// A successful connect records the new request whole: with no relay host the old one becomes
// nullopt, and the excluded domains are replaced.
TEST_F(VpnCommandTest, SuccessWithoutARelayHostForgetsTheEarlierOne) {
    set_state({.last_url = "https://old.example/sub", .last_relay_host = "old.example"});
    StartRequest with_domains = request();
    with_domains.excluded_domains = {"x.example"};
    EXPECT_TRUE(vpn_connect_body(app_, with_domains, fixed_outcome({})).ok());
    EXPECT_EQ(state().last_relay_host, std::nullopt);
    EXPECT_EQ(state().last_excluded_domains, std::vector<std::string>{"x.example"});
}

// A disconnect after the start's last look still cancels the connect: its success is not
// recorded or shown, and the disconnect's stop is the only one.
TEST_F(VpnCommandTest, DisconnectDuringAConnectCancelsEvenAStartThatSucceeds) {
    HeldStart held;
    std::atomic<int> stops{0};
    auto connect =
        std::async(std::launch::async, [&] { return vpn_connect_body(app_, request(), held.calls(&stops)); });
    held.wait_entered();
    // The disconnect's stop shares the counter with the held start's calls; a final count of 1
    // shows the connect ran no stop of its own.
    EXPECT_TRUE(vpn_disconnect_body(app_, fixed_outcome({}, &stops)).ok());
    EXPECT_FALSE(state().connecting);
    // The start now succeeds, yet the connect must answer as cancelled.
    held.finish({});
    const auto outcome = connect.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Подключение отменено");
    EXPECT_FALSE(state().running);
    EXPECT_FALSE(state().connecting);
    // Nothing of the cancelled connect is recorded.
    EXPECT_EQ(state().last_url, std::nullopt);
    EXPECT_EQ(shell_->tray_updates(), std::vector<bool>{false});
    EXPECT_EQ(stops.load(), 1);
}

// A connect admitted after a disconnect finds the cancelled start still holding the start lock:
// it is refused, and nothing stays under way, since the cancelled start records nothing.
TEST_F(VpnCommandTest, ConnectRefusedByACancelledStartLeavesNothingUnderWay) {
    HeldStart held;
    auto first =
        std::async(std::launch::async, [&] { return vpn_connect_body(app_, request(), held.calls()); });
    held.wait_entered();
    EXPECT_TRUE(vpn_disconnect_body(app_, fixed_outcome({})).ok());
    // This start would itself report the refused kind, as the held start still holds the start
    // lock; connecting must be cleared after the refusal.
    EngineCalls refused = fixed_outcome(StartOutcome::refused());
    const auto second = vpn_connect_body(app_, request(), refused);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "Подключение уже выполняется");
    EXPECT_FALSE(state().connecting);
    held.finish({});
    const auto cancelled = first.get();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error(), "Подключение отменено");
    EXPECT_FALSE(state().running);
    EXPECT_FALSE(state().connecting);
    // Once both have ended, status shows neither running nor connecting.
    EXPECT_EQ(vpn_status_body(app_), (VpnStatus{false, false}));
}

// A subscription whose download the test holds until it lets it go, as a host that answers only
// after seconds: the start that fetches it holds the start lock all the while. Let go at the
// latest when it goes, so that the service's threads end.
class HeldSubscription {
public:
    // Only this path is held; every other path gets a 404.
    static constexpr const char* kPath = "/sub/held";

    explicit HeldSubscription(testing::FakeService& api) {
        // The handler captures the gate by shared_ptr, so it stays alive while a service thread is
        // still inside it after this object is gone.
        api.set_handler([gate = gate_](const testing::RecordedRequest& request) {
            if (request.path() != kPath)
                return testing::FakeReply{.status = 404};
            // Set once per object, so each HeldSubscription serves one download; a second request
            // would throw here.
            gate->entered.set_value();
            gate->released.wait();
            return testing::FakeReply{.body = kLink};
        });
    }
    // Releases any blocked download so the service's thread can return before the fixture ends.
    ~HeldSubscription() { let_go(); }
    HeldSubscription(const HeldSubscription&) = delete;
    HeldSubscription& operator=(const HeldSubscription&) = delete;

    void wait_requested() { ASSERT_EQ(gate_->requested.wait_for(20s), std::future_status::ready); }
    // exchange makes release run once: a later call, as from the destructor after an explicit
    // let_go, does nothing.
    void let_go() {
        if (!std::exchange(let_go_, true))
            gate_->release.set_value();
    }

private:
    // Promises and futures for both directions, kept in one shared block so the handler and this
    // object reach the same ones.
    struct Gate {
        std::promise<void> entered;
        std::future<void> requested = entered.get_future();
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    bool let_go_ = false;
};

// Turns a result into the text the cases list: "null" on success, else the error.
std::string reply_text(const Result<void>& reply) {
    return reply.ok() ? "null" : reply.error();
}

// Presses at a person's pace while the first start may still wind down (its download held): every
// refused connect leaves the state as it found it, so that the status is never stuck on
// connecting and the next connect runs, whatever came before.
TEST_F(VpnCommandTest, ConnectsRefusedWhileAStartWindsDownLeaveNothingStuck) {
    const std::string in_progress = "Подключение уже выполняется";
    const std::string cancelled = "Подключение отменено";
    struct Case {
        const char* name;
        bool slow_first; // the first connect's download is held until the presses are done
        std::vector<std::string> presses;
        std::vector<std::string> replies; // of the connects, in the order pressed
    };
    // In the slow cases the first reply is cancelled whenever a disconnect came, and each later
    // connect finds the held start and gets the in-progress text; in the last case nothing is
    // held, so the second connect succeeds and the third finds the engine running.
    const std::vector<Case> cases{
        {"connect, disconnect, connect, connect: a slow start",
         true,
         {"connect", "disconnect", "connect", "connect"},
         {cancelled, in_progress, in_progress}},
        {"connect, disconnect, connect: a slow start",
         true,
         {"connect", "disconnect", "connect"},
         {cancelled, in_progress}},
        {"connect, disconnect, connect, disconnect, connect: a slow start",
         true,
         {"connect", "disconnect", "connect", "disconnect", "connect"},
         {cancelled, in_progress, in_progress}},
        {"connect, disconnect, connect, connect, connect: a slow start",
         true,
         {"connect", "disconnect", "connect", "connect", "connect"},
         {cancelled, in_progress, in_progress, in_progress}},
        {"connect, connect: a slow start", true, {"connect", "connect"}, {"null", in_progress}},
        {"connect, disconnect, connect, connect",
         false,
         {"connect", "disconnect", "connect", "connect"},
         {"null", "null", "VPN уже запущен"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh hold per case; its destructor releases the download if a case stops early.
        HeldSubscription held(api_);
        StartRequest slow = request();
        // Only the first connect uses the held path; later ones use the default route, answered at
        // once.
        slow.url = api_.url(HeldSubscription::kPath);
        std::future<Result<void>> first;
        std::vector<std::string> replies;
        for (std::size_t i = 0; i < c.presses.size(); ++i) {
            if (c.presses[i] == "disconnect") {
                EXPECT_TRUE(vpn_disconnect_body(app_).ok());
            } else if (i == 0 && c.slow_first) {
                first = std::async(std::launch::async, [&] { return vpn_connect_body(app_, slow); });
                held.wait_requested();
            } else {
                replies.push_back(reply_text(vpn_connect_body(app_, request())));
            }
        }
        if (first.valid()) {
            held.let_go();
            // The first connect's reply goes first, to match the order pressed.
            replies.insert(replies.begin(), reply_text(first.get()));
        }
        EXPECT_EQ(replies, c.replies);
        EXPECT_FALSE(vpn_status_body(app_).connecting) << "stuck on connecting";

        // After each case a disconnect and then a plain connect must succeed with a live engine,
        // showing nothing is stuck; the last disconnect leaves a clean start for the next case.
        EXPECT_TRUE(vpn_disconnect_body(app_).ok());
        const auto next = vpn_connect_body(app_, request());
        EXPECT_TRUE(next.ok()) << next.error();
        EXPECT_TRUE(read_pid_alive(app_));
        EXPECT_EQ(vpn_status_body(app_), (VpnStatus{true, false}));
        EXPECT_TRUE(vpn_disconnect_body(app_).ok());
    }
}

// A disconnect during a start ends that start, wherever it is: no engine, no process-id file,
// nothing recorded or shown as connected, and the start's own answer.
TEST_F(VpnCommandTest, DisconnectDuringTheDownloadCancelsTheStart) {
    // true: the disconnect comes while the download is held, so no engine is ever spawned.
    expect_cancelled_by_disconnect(true);
    EXPECT_FALSE(debug_has("=== platform_start ==="));
}

TEST_F(VpnCommandTest, DisconnectDuringTheEngineChecksCancelsTheStart) {
    // false: the disconnect comes in the settle wait after the engine was spawned.
    expect_cancelled_by_disconnect(false);
    EXPECT_TRUE(debug_has("=== platform_start ==="));
}

// The engine a disconnect stops during the check for an engine that crashed at once did not
// crash: the connect answers as cancelled, and the crash text is not shown.
TEST_F(VpnCommandTest, DisconnectDuringTheCrashCheckIsNoCrash) {
    // Disconnects once from inside the second crash-check wait, on a thread that is joined before
    // the wait goes on.
    auto disconnected = std::make_shared<std::atomic<bool>>(false);
    set_sleeper([this, disconnected](std::chrono::milliseconds d) {
        if (d == kCrashCheckWaits[1] && !disconnected->exchange(true))
            std::thread([this] { EXPECT_TRUE(vpn_disconnect_body(app_).ok()); }).join();
        // Nothing needs time to pass before the disconnect; after it, a wait lasts until the engine
        // the stop ended is gone.
        if (disconnected->load())
            testing::until([this] {
                // A wait ends once the PID file is gone or names a process that is no longer
                // alive.
                const auto pid = pid_in_file();
                return !pid || !platform::process_alive(*pid);
            })(d);
    });
    const auto outcome = vpn_connect_body(app_, request());
    // The disconnect must really have happened inside the crash check for the rest to mean
    // anything.
    ASSERT_TRUE(disconnected->load());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Подключение отменено");
    EXPECT_TRUE(debug_has("vpn_connect: FAILED — Подключение отменено"));
    EXPECT_FALSE(state().running);
    EXPECT_FALSE(state().connecting);
    EXPECT_EQ(shell_->tray_updates(), std::vector<bool>{false});
}

// The engine compares names in their ASCII form: a site typed in Cyrillic or in capitals reaches
// config.json as one, while the connection the next start restores keeps what the user typed.
TEST_F(VpnCommandTest, ExcludedSitesReachTheEngineInTheirAsciiForm) {
    StartRequest typed = request();
    // The last entry has an empty label between its dots, so it is dropped with a warning.
    typed.excluded_domains = {"пример.рф", "WWW.Пример.РФ", "Bank.Example", "пример..рф"};
    const LogCapture log;
    const auto connected = vpn_connect_body(app_, typed);
    ASSERT_TRUE(connected.ok()) << connected.error();
    const auto config = nlohmann::json::parse(testing::read_file(paths().app_data / "config.json"));
    // Rule index 4 is the direct domain_suffix rule; the three kept names arrive lowercase and in
    // ASCII form, the second being the first with a www label.
    EXPECT_EQ(config["route"]["rules"][4],
              nlohmann::json(
                  {{"domain_suffix", {"xn--e1afmkfd.xn--p1ai", "www.xn--e1afmkfd.xn--p1ai", "bank.example"}},
                   {"outbound", "direct"}}));
    EXPECT_TRUE(log.has(logging::Level::Warn, logging::kSingboxTarget,
                        "Domain exclusion dropped, not a domain name: \"пример..рф\""));
    // The record keeps all four names as typed, the dropped one included.
    EXPECT_EQ(state().last_excluded_domains, typed.excluded_domains);
    EXPECT_TRUE(vpn_disconnect_body(app_).ok());
}

// Disconnect with nothing running still succeeds, updates the tray to false and still runs the
// adapter reset.
TEST_F(VpnCommandTest, DisconnectWhenNothingRuns) {
    EXPECT_EQ(testing::invoke(vpn_disconnect, app_, "vpn_disconnect", "{}"), (CommandReply{true, "null", 1}));
    EXPECT_EQ(shell_->tray_updates(), std::vector<bool>{false});
    EXPECT_TRUE(debug_has("platform_stop: no PID file, running reset_wintun_adapter anyway"));
}

// Status compares the record with the engine process and corrects whichever side is wrong, looking
// twice before it calls an engine dead.
TEST_F(VpnCommandTest, StatusCorrectsTheRecordBothWays) {
    struct Case {
        const char* name;
        bool running;
        bool engine_at_first_look;
        bool engine_at_second_look;
        VpnStatus reply;
        std::vector<bool> tray;
        std::vector<std::chrono::milliseconds> waits;
    };
    // A record saying running gets one 400ms wait before the second look; a dead engine turns it
    // off with a tray update, one found on the second look keeps it with none, and a live engine
    // the record missed is adopted with an update and no wait.
    const std::vector<Case> cases{
        {"engine died", true, false, false, {false, false}, {false}, {400ms}},
        {"engine answers on the second look", true, false, true, {true, false}, {}, {400ms}},
        {"live engine behind the record's back is adopted", false, true, true, {true, false}, {true}, {}},
        {"nothing runs and nothing is believed", false, false, false, {false, false}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RecordingShell* recorder = shell_.get();
        // Counts earlier entries so only this case's tray updates are read.
        const auto before = recorder->entries().size();
        set_state({.running = c.running});
        if (c.engine_at_first_look)
            start_engine_behind_the_records_back();
        std::vector<std::chrono::milliseconds> waits;
        // Keeps the nested start's own sleeps out of the recorded waits.
        bool starting = false;
        set_sleeper([&](std::chrono::milliseconds d) {
            if (starting)
                return; // the start's own waits: the engine was only just spawned
            waits.push_back(d);
            // In the second-look case the engine is spawned during status's first wait, so only
            // the second look finds it.
            if (c.engine_at_second_look && !c.engine_at_first_look) {
                starting = true;
                start_engine_behind_the_records_back();
                starting = false;
            }
        });
        EXPECT_EQ(vpn_status_body(app_), c.reply);
        EXPECT_EQ(state().running, c.reply.running);
        const auto entries = recorder->entries();
        std::vector<bool> tray;
        for (auto it = entries.begin() + static_cast<std::ptrdiff_t>(before); it != entries.end(); ++it)
            tray.push_back(it->payload == "true");
        EXPECT_EQ(tray, c.tray);
        EXPECT_EQ(waits, c.waits);
        // A plain scaled sleeper for cleanup, as the recording one refers to locals of this
        // iteration.
        set_sleeper([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d / 10); });
        // Stops any engine before the next case.
        platform_stop(app_);
    }
}

// While connecting, status reports the record as it is and touches neither the record nor the
// tray, even with a live engine.
TEST_F(VpnCommandTest, StatusDuringAConnectReportsItWithoutCorrecting) {
    set_state({.connecting = true});
    EXPECT_EQ(vpn_status_body(app_), (VpnStatus{false, true}));
    start_engine_behind_the_records_back();
    EXPECT_EQ(vpn_status_body(app_), (VpnStatus{false, true}));
    EXPECT_FALSE(state().running);
    EXPECT_TRUE(shell_->entries().empty());
}

// With the state lock poisoned, status still answers with both flags false, while connect and
// disconnect fail with the poisoned-lock text; none of them reaches the shell or the service.
TEST_F(VpnCommandTest, PoisonedStateLock) {
    poison_state();
    EXPECT_EQ(testing::invoke(vpn_status, app_, "vpn_status", "{}"),
              (CommandReply{true, R"({"running":false,"connecting":false})", 1}));
    EXPECT_EQ(testing::invoke(vpn_connect, app_, "vpn_connect", connect_args(url())),
              (CommandReply{false, "poisoned lock: another task failed inside", 1}));
    EXPECT_EQ(testing::invoke(vpn_disconnect, app_, "vpn_disconnect", "{}"),
              (CommandReply{false, "poisoned lock: another task failed inside", 1}));
    EXPECT_TRUE(shell_->entries().empty());
    EXPECT_TRUE(api_.requests().empty());
}

} // namespace
} // namespace tolvex::engine
