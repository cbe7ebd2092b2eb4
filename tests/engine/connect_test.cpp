/*
 * Runs the engine's start path end to end against local fakes. A start request's subscription path
 * is fetched through the deployment's API host, which is served by a FakeService. A VLESS link is
 * chosen from the reply, then config.json is written and the engine executable is spawned. The
 * ConnectTest fixture rebuilds the AppHandle so its hosts are loopback ports: one serving and two
 * that refuse connections. It also replaces the sleeper so the waits inside start run short. Each
 * test arranges a reply or a failure, calls start, and checks the returned outcome, config.json,
 * the process-id file and the captured log lines. The destructor kills any engine left running and
 * waits for the ruleset refresh thread, so no test leaks a process into the next.
 */
#include "api/domain.h"
#include "engine/config.h"
#include "engine/connect.h"
#include "engine/engine_fixture.h"
#include "engine/ruleset.h"
#include "fixtures/fake_service.h"
#include "fixtures/planted_link.h"

#include <array>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

namespace tolvex::engine {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeReply;
using testing::FakeService;
using testing::LogCapture;
using namespace std::string_literals;
namespace standin = testing::standin;

// Path the fake service answers on. Several tests check that its distinctive part never appears in
// an error or a log line.
constexpr const char* kSecretPath = "/sub/6f1c2a9e-secret";
// First link in every served body, so it is the one taken when no relay is preferred or the
// preferred one is not found.
const std::string kLinkA =
    "vless://uuid-a@203.0.113.7:443?security=reality&pbk=KEY&sid=01&type=tcp#Amsterdam";
// Second link, over ws with tls, which the log reports as the CDN protocol. Its host is the one
// the first test prefers.
const std::string kLinkB =
    "vless://uuid-b@198.51.100.9:8443?security=tls&sni=cdn.example&type=ws&path=%2Fws#Berlin";

// Encodes text as standard padded base64, the form a subscription body may take.
std::string base64(const std::string& text) {
    // The length libsodium reports includes a terminating NUL. For two bytes of input it is 5:
    // four characters plus the NUL.
    std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_ORIGINAL);
    // Drops that trailing NUL so the string holds only the encoded characters, 4 in the two-byte
    // example.
    out.resize(out.size() - 1);
    return out;
}

// Every wait long enough for the refresh loop is cut to nothing; the rest run at a tenth.
void short_waits(std::chrono::milliseconds d) {
    // A 3 s wait becomes 300 ms, and a 30 s wait or longer becomes 1 ms.
    std::this_thread::sleep_for(d >= 30s ? 1ms : d / 10);
}

class ConnectTest : public testing::EngineTest {
protected:
    // Keeps the paths that EngineTest gave app_, but rebuilds it on a deployment whose API host is
    // the fake service. The fallback host is a second refusing port, so it shows up only in the
    // bypass rules.
    ConnectTest() {
        Deployment deployment = testing::loopback_deployment(api_.host(), refused_.host());
        deployment.fallback_api_domain = fallback_.host();
        platform::Paths paths = app_.paths();
        app_ = AppHandle(deployment, paths);
        // The download reads the manual and remembered API hosts from this state, so every
        // AppHandle in these tests gets an empty one before start is called.
        app_.manage(api::DomainState{});
        set_sleeper(short_waits);
    }

    ~ConnectTest() override {
        // A refresh thread started by a test ends at its next check once the engine is gone.
        if (const auto pid = pid_in_file())
            ::kill(static_cast<pid_t>(*pid), SIGKILL);
        // Polls every 5 ms, 4000 times at most, so this waits for the refresh thread for about 20
        // s at most.
        for (int i = 0; i < 4000 && ruleset_refresh_running(); ++i)
            std::this_thread::sleep_for(5ms);
    }

    // The default host is never served. Only the URL's path matters, because start sends that path
    // to the API host, as the first test checks. bypass_ru is off so no ruleset is prepared unless
    // a test asks for one.
    StartRequest request(std::string url = std::string("http://sub.other.example:9000") + kSecretPath) const {
        StartRequest r;
        r.url = std::move(url);
        r.bypass_ru = false;
        return r;
    }

    // Registers a reply for every GET of the subscription path. Tests that need a single reply use
    // once instead.
    void serve(const std::string& body) { api_.on("GET", kSecretPath, {.body = body}); }

    // Throws if config.json is missing or is not JSON, so call it only after a start that wrote
    // the file.
    json written_config() const {
        return json::parse(testing::read_file(app_.paths().app_data / "config.json"));
    }

    // Port that refuses connections. Used as the deployment's second host and, in one test, as the
    // primary API host.
    testing::RefusingPort refused_;
    // Fallback API host. Nothing is fetched from it; it only has to appear in the backend bypass
    // list.
    testing::RefusingPort fallback_;
    FakeService api_;
};

// Two links are served and the preferred host matches the second, so its server and uuid end up in
// the outbound.
TEST_F(ConnectTest, StartsTheChosenRelayThroughTheApiHost) {
    serve(base64(kLinkA + "\n" + kLinkB + "\n"));
    const LogCapture log;
    StartRequest r = request();
    r.excluded_domains = {"bank.example"};
    r.excluded_apps = {"game.exe"};
    r.preferred_relay_host = "198.51.100.9";
    const auto started = start(app_, r);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE(read_pid_alive(app_));

    // The subscription came from the API host over https, with the URL's own path.
    const auto requests = api_.requests();
    // Exactly one request, so the download went only to the API host and not to the URL's own
    // host.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, kSecretPath);

    const json config = written_config();
    EXPECT_EQ(config["outbounds"][0]["server"], "198.51.100.9");
    EXPECT_EQ(config["outbounds"][0]["uuid"], "uuid-b");
    // Rule 3 sends the API hosts direct, and rule 4 the user's excluded domains.
    EXPECT_EQ(config["route"]["rules"][3]["domain_suffix"], json({api_.host(), fallback_.host()}));
    EXPECT_EQ(config["route"]["rules"][4]["domain_suffix"], json({"bank.example"}));
    EXPECT_EQ(config["log"]["output"], engine_log_path(app_.paths()).string());

    const std::vector<std::string> expected{
        "singbox::start — bypass_ru=false excluded_apps=1 excluded_domains=1",
        "subscription fetch → primary",
        "vless: matched link for selected server (2 links total)",
        "Protocol: ws+tls (CDN)",
        "Backend bypass: 2 domain(s) → direct",
        "Domain exclusions: 1 site(s) → direct",
        "config → \"" + (app_.paths().app_data / "config.json").string() + "\"",
        "sing-box @ \"" + std::string(TOLVEX_STANDIN_ENGINE) + "\"",
    };
    // The "started on" line is dropped so the remaining lines can be compared as one fixed list.
    auto messages = log.messages(logging::kSingboxTarget);
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [](const std::string& m) { return m.starts_with("sing-box started on "); }),
                   messages.end());
    // One line more than expected is required, because the connected line must follow right after
    // the list.
    ASSERT_GE(messages.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + expected.size()), expected);
    EXPECT_EQ(messages[expected.size()], "sing-box is alive — VPN connected");
    // With bypass_ru off, no refresh thread runs, no ruleset file is copied and the rule_set array
    // stays empty.
    EXPECT_FALSE(ruleset_refresh_running());
    EXPECT_FALSE(std::filesystem::exists(app_.paths().app_data / "geoip-ru.srs"));
    EXPECT_EQ(config["route"]["rule_set"], json::array());
}

// What the log lines count is what config.json holds: the sites that are host names, and the API
// hosts with the manual one in its ASCII form, as the engine compares names.
TEST_F(ConnectTest, ConfigurationHoldsHostNamesOnlyAndTheLogCountsThem) {
    // The body is a bare link, not base64, so plain text is accepted as well.
    serve(kLinkA);
    // The manual host is given in Cyrillic and mixed case. It appears in the rules as
    // xn--e1afmkfd.xn--p1ai.
    ASSERT_TRUE(api::set_manual_domain(app_, "Пример.РФ").ok());
    api::remember_domain(app_, api_.host()); // the download goes to the service, not to the manual host
    StartRequest r = request();
    // Only two of the six survive: bank.example and the Cyrillic name. A leading hyphen, a label
    // ending in a hyphen, a 64-character label (over the 63 a DNS label allows) and an embedded
    // NUL are all dropped.
    r.excluded_domains = {"bank.example",     "-lead.com", "xn--zz-.com", std::string(64, 'a') + ".com",
                          "пример\0evil.рф"s, "Пример.рф"};
    const LogCapture log;
    const auto started = start(app_, r);
    ASSERT_TRUE(started.ok()) << started.error();

    const json rules = written_config()["route"]["rules"];
    // Three backend hosts: the converted manual host, the API host and the fallback. That gives
    // the "3 domain(s)" line.
    EXPECT_EQ(rules[3]["domain_suffix"], json({"xn--e1afmkfd.xn--p1ai", api_.host(), fallback_.host()}));
    // The converted site also equals the manual host, yet it is still listed once among the
    // exclusions and counted, giving "2 site(s)".
    EXPECT_EQ(rules[4]["domain_suffix"], json({"bank.example", "xn--e1afmkfd.xn--p1ai"}));
    const auto messages = log.messages(logging::kSingboxTarget);
    for (const char* line : {"Backend bypass: 3 domain(s) → direct", "Domain exclusions: 2 site(s) → direct"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end()) << line;
}

// With no preference the first link is taken silently. An unknown preference also takes the first
// but logs a warning.
TEST_F(ConnectTest, LinkChoiceIsLoggedOnlyWithAPreference) {
    serve(kLinkA + "\n" + kLinkB);
    struct Case {
        const char* name;
        std::optional<std::string> preferred;
        const char* uuid;
        std::optional<std::string> line;
    };
    const std::vector<Case> cases{
        {"no preference takes the first", std::nullopt, "uuid-a", std::nullopt},
        {"unknown relay falls back to the first", "elsewhere.example", "uuid-a",
         "vless: selected server not found among 2 links, falling back to first (server likely absent in "
         "subscription, e.g. country missing on this protocol)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LogCapture log;
        StartRequest r = request();
        r.preferred_relay_host = c.preferred;
        const auto started = start(app_, r);
        ASSERT_TRUE(started.ok()) << started.error();
        EXPECT_EQ(written_config()["outbounds"][0]["uuid"], c.uuid);
        const auto messages = log.messages(logging::kSingboxTarget);
        const bool any_vless = std::any_of(messages.begin(), messages.end(),
                                           [](const std::string& m) { return m.starts_with("vless: "); });
        // Only the case with a preference produces any line that starts with "vless: ".
        EXPECT_EQ(any_vless, c.line.has_value());
        if (c.line) {
            EXPECT_TRUE(log.has(logging::Level::Warn, logging::kSingboxTarget, *c.line));
        }
        // Stops the engine this case started before the next case starts one.
        platform_stop(app_);
    }
}

TEST_F(ConnectTest, DownloadAndLinkFailuresEndTheStart) {
    // Failures name the API host with an ellipsis in place of the path, so the secret path stays
    // out.
    const std::string api = "https://" + api_.host() + "/…";
    struct Case {
        const char* name;
        FakeReply reply;
        std::string error;
        bool prefix_only = false;
    };
    // The assertion makes sure this link really ends in padding. Stripping the padding then leaves
    // base64 the engine does not decode, so no link is found.
    std::string unpadded = base64(kLinkA + "\n");
    EXPECT_EQ(unpadded.back(), '=');
    while (unpadded.back() == '=')
        unpadded.pop_back();
    const std::vector<Case> cases{
        {"error status", {.status = 404, .body = "nope"}, "Ошибка подписки: " + api + ": status code 404"},
        {"no link", {.body = "vmess://x\n# nothing here"}, "VLESS-ссылка не найдена в подписке"},
        {"base64 without its padding", {.body = unpadded}, "VLESS-ссылка не найдена в подписке"},
        {"chosen link has no port", {.body = "vless://u@relay.example?x=1"}, "no port"},
        {"chosen link has no params", {.body = "vless://u@relay.example:443"}, "no params"},
        {"port out of range", {.body = "vless://u@203.0.113.7:70000?x=1"}, "bad port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // once gives each case's reply to one request only, so the next case's reply is not
        // shadowed.
        api_.once("GET", kSecretPath, c.reply);
        const LogCapture log;
        const auto started = start(app_, request());
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), c.error);
        // No process-id file means no engine was spawned for a failed start.
        EXPECT_FALSE(pid_in_file());
        // Every captured line is checked, not only the error, for the distinctive part of the
        // path.
        for (const auto& line : log.lines())
            EXPECT_EQ(line.message.find("6f1c2a9e"), std::string::npos) << line.message;
    }
}

TEST_F(ConnectTest, TransportFailureNamesTheHostButNeverTheSecretPath) {
    platform::Paths paths = app_.paths();
    Deployment deployment = app_.deployment();
    // The primary API host now refuses connections, so the download fails at connect.
    deployment.primary_api_domain = refused_.host();
    AppHandle app(deployment, paths);
    app.manage(api::DomainState{});
    // The request URL carries both the secret path and a query token.
    const auto started = start(app, request("https://sub.example" + std::string(kSecretPath) + "?token=abc"));
    ASSERT_FALSE(started.ok());
    // The error names the API host actually tried, not the request's own host, and puts an
    // ellipsis where the path would be.
    EXPECT_TRUE(started.error().starts_with("Ошибка подписки: https://" + refused_.host() + "/…: "))
        << started.error();
    EXPECT_EQ(started.error().find("6f1c2a9e"), std::string::npos) << started.error();
    EXPECT_EQ(started.error().find("token"), std::string::npos) << started.error();
}

// An address that net refuses is named the same way: scheme and host, never the path, and never
// more than a bounded head of a huge address.
TEST_F(ConnectTest, RefusedAddressesNeverShowTheirPath) {
    const std::string api = "https://" + api_.host() + "/…";
    struct Case {
        const char* name;
        std::string url;
        std::string error;
    };
    // Without a scheme the error names the given host. With a scheme the address is rewritten to
    // the API host first, so the API host is the one named.
    const std::vector<Case> cases{
        {"no scheme", "sub.example" + std::string(kSecretPath),
         "Ошибка подписки: sub.example/…: Bad URL: no scheme"},
        {"a blank in the path", "https://sub.example/sub/a b" + std::string(kSecretPath),
         "Ошибка подписки: " + api + ": Bad URL: blank or control character in the address"},
        {"a colon and a blank in the path", "https://sub.example/sub/a: b" + std::string(kSecretPath),
         "Ошибка подписки: " + api + ": Bad URL: blank or control character in the address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = start(app_, request(c.url));
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), c.error);
    }
    // Ten million characters with no scheme. The error keeps only a short head of the address,
    // under 1000 bytes, and never reaches the path.
    const auto huge = start(app_, request(std::string(10'000'000, 's') + kSecretPath));
    ASSERT_FALSE(huge.ok());
    EXPECT_TRUE(huge.error().starts_with("Ошибка подписки: sss")) << huge.error().substr(0, 100);
    EXPECT_LT(huge.error().size(), 1000u);
    EXPECT_EQ(huge.error().find("6f1c2a9e"), std::string::npos);
    // None of these addresses led to a request.
    EXPECT_TRUE(api_.requests().empty());
}

// The API host the download goes through is judged like every request's: a manual host with a
// path is no bare host, and nothing is sent to the host before its path (set_manual_domain refuses
// such a host; the download does not rely on that).
TEST_F(ConnectTest, ManualHostThatIsNoBareHostIsNeverAsked) {
    {
        // Writes the manual host straight into the state, bypassing set_manual_domain, so the
        // download's own check is what gets tested.
        auto lock = app_.state<api::DomainState>().lock();
        ASSERT_TRUE(lock);
        (*lock)->manual_domain = api_.host() + "/x";
    }
    serve(kLinkA);
    // Answers the joined path as well, so a request sent to the host with "/x" in front would
    // succeed and be recorded.
    api_.on("GET", "/x" + std::string(kSecretPath), {.body = kLinkA});
    const auto started = start(app_, request());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(),
              "Ошибка подписки: https://" + api_.host() + "/x: Bad URL: not a bare host name or IP address");
    EXPECT_TRUE(api_.requests().empty());
}

// A cancelled start leaves nothing behind, wherever the cancel meets it: no engine, no
// process-id file, and the start's own answer.
TEST_F(ConnectTest, CancelledStartLeavesNoEngine) {
    // Each case sets the cancel mark so it is seen at a different stage of the start.
    struct Case {
        const char* name;
        int cancelled_at; // the look at the cancel mark that finds it set
        bool config_written;
        bool engine_spawned;
    };
    // Worked example for the second case: the first look finds nothing and the second finds the
    // mark. By then config.json is written but no engine has been spawned.
    static constexpr std::array cases{
        Case{"after the download", 1, false, false},
        Case{"before the spawn", 2, true, false},
        Case{"after the checks", 3, true, true},
    };
    serve(kLinkA);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's config.json and debug log so this case's checks see only its
        // own files.
        std::filesystem::remove(app_.paths().app_data / "config.json");
        std::filesystem::remove(debug_log_path(paths()));
        int looks = 0;
        StartRequest r = request();
        // Counts the looks, and returns true from the cancelled_at-th look onward.
        r.cancelled = [&] { return ++looks >= c.cancelled_at; };
        const auto started = start(app_, r);
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), kConnectCancelled);
        EXPECT_EQ(started.kind(), StartOutcome::Kind::Cancelled);
        EXPECT_FALSE(pid_in_file());
        EXPECT_EQ(std::filesystem::exists(app_.paths().app_data / "config.json"), c.config_written);
        int spawned = 0;
        // Each spawn line in the debug log gives a PID after its last '='. That process must be
        // gone, so the cancel killed what it spawned.
        for (const auto& line : debug_lines()) {
            if (line.starts_with("platform_start: sing-box spawned PID=")) {
                ++spawned;
                EXPECT_FALSE(platform::process_alive(*parse_pid(line.substr(line.rfind('=') + 1))));
            }
        }
        EXPECT_EQ(spawned, c.engine_spawned ? 1 : 0);
    }
}

TEST_F(ConnectTest, BodyCutInTheMiddleIsTheReadFailureAlone) {
    // The connection ends after 10 bytes of the body.
    api_.once("GET", kSecretPath, {.body = kLinkA + "\n" + kLinkB, .cut_after = 10});
    const auto started = start(app_, request());
    ASSERT_FALSE(started.ok());
    // A cut body is reported as the read failure itself, without the subscription-error prefix.
    EXPECT_FALSE(started.error().starts_with("Ошибка подписки")) << started.error();
    EXPECT_EQ(started.error().find("6f1c2a9e"), std::string::npos) << started.error();
}

TEST_F(ConnectTest, BodyThatIsNotUtf8IsReadWithReplacementCharacters) {
    // 0xFF is never valid in UTF-8.
    serve("vless://uuid-\xff@203.0.113.7:443?security=tls#X");
    const auto started = start(app_, request());
    ASSERT_TRUE(started.ok()) << started.error();
    // The bad byte reads as U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(written_config()["outbounds"][0]["uuid"], "uuid-\xEF\xBF\xBD");
}

TEST_F(ConnectTest, SecondStartIsRefusedAtOnceWhileOneRuns) {
    // The first start's download is held until the second start has returned, so "at once" is
    // the order of the two: the refusal comes while the first is still under way.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Any other path gets 404. The subscription path blocks until released, so the first start
    // stays inside its download.
    api_.set_handler([released](const testing::RecordedRequest& request) {
        if (request.path() != kSecretPath)
            return FakeReply{.status = 404};
        released.wait();
        return FakeReply{.body = kLinkA};
    });
    // The first start runs on another thread and holds the start lock while it waits.
    auto first = std::async(std::launch::async, [&] { return start(app_, request()); });
    // Released on every way out, before the first start is waited for.
    std::unique_ptr<std::promise<void>, void (*)(std::promise<void>*)> release_at_end(
        &release, [](std::promise<void>* p) { p->set_value(); });
    // Waits up to about 20 s for the first start's request to arrive, so the second start comes
    // only after the lock is taken.
    for (int i = 0; i < 4000 && api_.requests().empty(); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(api_.requests().size(), 1u);

    auto refused = std::async(std::launch::async, [&] { return start(app_, request()); });
    // The second start must return while the first is still blocked.
    EXPECT_EQ(refused.wait_for(20s), std::future_status::ready) << "the second start waits for the first";
    // The first start is still pending, which shows the refusal came first.
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
    // Runs the deleter, which calls set_value and lets the first download finish. If an assertion
    // returns early, the same deleter runs on scope exit so the first future does not hang.
    release_at_end.reset();
    const auto second = refused.get();
    EXPECT_EQ(second.kind(), StartOutcome::Kind::Refused);
    EXPECT_EQ(second.error(), "Подключение уже выполняется");
    EXPECT_TRUE(debug_has("singbox::start: rejected — another start() already in progress"));

    const auto outcome = first.get();
    EXPECT_TRUE(outcome.ok()) << outcome.error();
    // The refused start sent no request of its own.
    EXPECT_EQ(api_.requests().size(), 1u);
    // The lock is free again once a start has returned.
    platform_stop(app_);
    // A start after the stop succeeds, so a refused start did not keep the lock.
    EXPECT_TRUE(start(app_, request()).ok());
}

TEST_F(ConnectTest, EngineThatDiesDuringTheWaitReportsTheLastFiveLogLines) {
    struct Case {
        const char* name;
        int lines; // written by the engine before it dies
    };
    static constexpr std::array cases{
        Case{"a short log", 7},
        Case{"a log of tens of MB", 400'000},
    };
    serve(kLinkA);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedEnv env;
        // These variables make the engine binary exit after the given delay, having written the
        // given number of numbered log lines.
        env.set(standin::kExitAfterEnv, "0.5").set(standin::kExitLinesEnv, std::to_string(c.lines));
        // The check after the spawn comes at once; the 3 s wait lasts until the engine has ended.
        set_sleeper([this](std::chrono::milliseconds d) {
            // Only the 3 s wait is replaced; every other wait returns at once.
            if (d == 3s)
                testing::until(
                    [this] {
                        const auto pid = pid_in_file();
                        return pid && !platform::process_alive(*pid);
                    },
                    60s)(d);
        });
        const auto started = start(app_, request());
        ASSERT_FALSE(started.ok());
        std::string tail;
        for (int i = c.lines - 4; i <= c.lines; ++i)
            tail += (i > c.lines - 4 ? "\n" : "") + standin::exit_line(i);
        EXPECT_EQ(started.error(), "sing-box упал сразу после запуска:\n" + tail);
    }
}

TEST_F(ConnectTest, RussianBypassPreparesTheRulesetAndStartsItsRefresh) {
    serve(kLinkA);
    // installed_program() provides paths where the bundled ruleset resource can be found.
    AppHandle app(app_.deployment(), installed_program());
    app.manage(api::DomainState{});
    // The refresh thread's first wait is held until the test has looked at it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The refresh thread's 30 s wait blocks until released, so the thread is still running when
    // checked. Other waits run at a tenth.
    set_sleeper([released](std::chrono::milliseconds d) {
        if (d == 30s)
            released.wait();
        else
            std::this_thread::sleep_for(d / 10);
    });
    StartRequest r = request();
    r.bypass_ru = true;
    const auto started = start(app, r);
    ASSERT_TRUE(started.ok()) << started.error();
    const auto ruleset = app.paths().app_data / "geoip-ru.srs";
    // The ruleset file is a byte-for-byte copy of the bundled resource.
    EXPECT_EQ(testing::read_file(ruleset), testing::read_file(TOLVEX_RULESET_RESOURCE));
    const json config = written_config();
    EXPECT_EQ(
        config["route"]["rule_set"],
        json::array(
            {{{"format", "binary"}, {"path", ruleset.string()}, {"tag", "geoip-ru"}, {"type", "local"}}}));
    // With bypass_ru on there is a sixth rule: the geoip-ru rule set goes direct.
    ASSERT_EQ(config["route"]["rules"].size(), 6u);
    EXPECT_EQ(config["route"]["rules"][5], json({{"outbound", "direct"}, {"rule_set", {"geoip-ru"}}}));
    EXPECT_TRUE(ruleset_refresh_running());
    // Restores short waits before releasing, so the refresh thread's later waits are short and the
    // destructor's wait for it ends soon.
    set_sleeper(short_waits);
    release.set_value();
}

TEST_F(ConnectTest, RulesetThatCannotBePreparedLeavesItOut) {
    serve(kLinkA);
    // Paths without the bundled ruleset, so copying it fails.
    AppHandle app(app_.deployment(), installed_program(false));
    app.manage(api::DomainState{});
    const LogCapture log;
    StartRequest r = request();
    r.bypass_ru = true;
    const auto started = start(app, r);
    // The start still succeeds; only the ruleset is left out, with a warning.
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE(
        log.has(logging::Level::Warn, logging::kSingboxTarget,
                "geoip-ru.srs недоступен, bypass_ru без geoip-rule-set: Не удалось скопировать rule-set из "
                "бандла: No such file or directory (os error 2)"));
    const json config = written_config();
    EXPECT_EQ(config["route"]["rule_set"], json::array());
    // No ruleset, so the DNS section keeps a single rule.
    EXPECT_EQ(config["dns"]["rules"].size(), 1u);
}

// Any user of the machine may plant links at the engine's names in the shared temporary folder
// (and, with the user's rights, at the configuration's): a connect writes through none of them.
TEST_F(ConnectTest, AConnectWritesThroughNoLinkPlantedAtItsNames) {
    serve(kLinkA);
    const auto& temp = app_.paths().machine_temp;
    const auto& data = app_.paths().app_data;
    // Six names, including the .tmp names that files are written through before taking their final
    // names.
    const std::vector<std::filesystem::path> planted{temp / "tolvex.pid",         temp / "tolvex.pid.tmp",
                                                     temp / "tolvex-singbox.log", temp / "tolvex-debug.log",
                                                     data / "config.json",        data / "config.json.tmp"};
    // Repeats the start once for each kind of link the fixtures can plant.
    for (const auto kind : testing::kLinkKinds) {
        SCOPED_TRACE(link_kind_name(kind));
        std::vector<testing::Victim> victims;
        for (std::size_t i = 0; i < planted.size(); ++i) {
            // Each planted name points at its own victim file under dir_, so any write through a
            // link shows on that victim.
            victims.emplace_back(dir_ / ("victim-" + std::to_string(i)));
            ASSERT_TRUE(plant_link(kind, planted[i], victims.back())) << planted[i];
        }
        const auto started = start(app_, request());
        ASSERT_TRUE(started.ok()) << started.error();
        for (std::size_t i = 0; i < planted.size(); ++i) {
            SCOPED_TRACE(planted[i].filename().string());
            EXPECT_TRUE(victims[i].untouched());
        }
        // The four final files must be plain files owned by this user, readable and writable by
        // the owner only.
        for (const auto& own : {temp / "tolvex.pid", temp / "tolvex-singbox.log", temp / "tolvex-debug.log",
                                data / "config.json"}) {
            SCOPED_TRACE(own.filename().string());
            EXPECT_TRUE(testing::is_own_plain_file(own));
            EXPECT_EQ(std::filesystem::status(own).permissions(),
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        EXPECT_EQ(written_config()["outbounds"][0]["uuid"], "uuid-a");
        const auto pid = pid_in_file();
        ASSERT_TRUE(pid && read_pid_alive(app_));
        // Makes the stop's wait last until the engine is gone, so the next kind starts from a
        // clean state.
        set_sleeper(testing::until([&] { return !platform::process_alive(*pid); }));
        platform_stop(app_);
        set_sleeper(short_waits);
    }
}

// The log names the configuration and the engine as text: a folder name that is no UTF-8 comes
// out with U+FFFD in the place of its bad byte, never as bytes that are not text.
TEST_F(ConnectTest, LoggedPathsAreText) {
    serve(kLinkA);
    platform::Paths paths = app_.paths();
    // A byte that is not valid UTF-8 in both folder names.
    paths.app_data = dir_ / "data\xff";
    paths.exe_dir = dir_ / "program\xff";
    std::filesystem::create_directories(paths.exe_dir);
    // The engine is copied in so the start can find it under the new program folder.
    std::filesystem::copy_file(TOLVEX_STANDIN_ENGINE, paths.exe_dir / "sing-box");
    AppHandle app(app_.deployment(), paths);
    app.manage(api::DomainState{});
    const LogCapture log;
    (void)start(app, request());
    const auto messages = log.messages(logging::kSingboxTarget);
    const std::string data_text = (dir_ / "data").string() + "\uFFFD";
    const std::string program_text = (dir_ / "program").string() + "\uFFFD";
    EXPECT_NE(std::find(messages.begin(), messages.end(), "config → \"" + data_text + "/config.json\""),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "sing-box @ \"" + program_text + "/sing-box\""),
              messages.end());
    // Kills the engine if this start left one running, since this AppHandle is not the fixture's
    // own.
    if (const auto pid = engine::parse_pid(testing::read_file(pid_file_path(paths))))
        ::kill(static_cast<pid_t>(*pid), SIGKILL);
}

TEST_F(ConnectTest, FailuresAroundTheConfigurationAndTheEngine) {
    serve(kLinkA);
    {
        SCOPED_TRACE("configuration cannot be written");
        // Turns config.json into a non-empty directory, so writing the file fails with EISDIR.
        std::filesystem::create_directories(app_.paths().app_data / "config.json" / "occupied");
        const auto started = start(app_, request());
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), "Is a directory (os error 21)");
        std::filesystem::remove_all(app_.paths().app_data / "config.json");
    }
    {
        SCOPED_TRACE("no engine executable");
        platform::Paths paths = app_.paths();
        // A folder holding no engine, so the lookup finds nothing.
        paths.exe_dir = dir_ / "empty";
        AppHandle app(app_.deployment(), paths);
        app.manage(api::DomainState{});
        const auto started = start(app, request());
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), "sing-box binary not found (tried: sing-box)");
        // The configuration was written before the lookup.
        EXPECT_TRUE(std::filesystem::exists(app.paths().app_data / "config.json"));
    }
}

} // namespace
} // namespace tolvex::engine
