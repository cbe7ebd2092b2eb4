#include "api/domain.h"
#include "driver.h"
#include "fixtures/another_account.h"
#include "fixtures/eventually.h"
#include "fixtures/standin_engine/standin.h"
#include "fixtures/temp_dir.h"
#include "restore_scenario.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolvex::testing {
namespace {

using nlohmann::json;

constexpr long long kClock = 1'772'694'489; // 2026-03-05 07:08:09 UTC

// The messages of the bootstrap log in the logs' folder (the profile's temporary folder unless
// told).
std::vector<std::string> bootstrap_messages(const std::filesystem::path& logs) {
    std::vector<std::string> messages;
    const std::string log = read_file(logs / "tolvex-bootstrap.log");
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        const auto close = line.find("] ");
        messages.push_back(close == std::string::npos ? line : line.substr(close + 2));
        start = end + 1;
    }
    return messages;
}

std::vector<std::string> bootstrap_messages(const Profile& profile) {
    return bootstrap_messages(profile.temp());
}

// Start-up runs in order, every folder comes from the environment, and the end of input is the
// final exit event with exit code 0.
TEST(HeadlessDriver, StartsUpReportsItsFoldersAndExitsAtTheEndOfInput) {
    TempDir dir;
    Profile profile(dir);
    HeadlessDriver driver(profile, {"--clock", std::to_string(kClock)});
    const auto ready = driver.wait_for([](const json& l) { return l.contains("ready"); });
    ASSERT_TRUE(ready) << driver.standard_error();
    EXPECT_EQ((*ready)["paths"]["app_data"], profile.app_data().string());
    EXPECT_EQ((*ready)["paths"]["temp"], profile.temp().string());
    EXPECT_EQ((*ready)["paths"]["logs"], profile.temp().string()) << "a temporary folder of the user's";
    EXPECT_EQ((*ready)["paths"]["machine_temp"], profile.machine_temp().string());
    EXPECT_EQ((*ready)["paths"]["local_app_data"], (profile.root / "data").string());
    EXPECT_EQ((*ready)["paths"]["desktop"], (profile.root / "Desktop").string());

    EXPECT_EQ(driver.call(1, "Vpn_status"),
              json::parse(R"({"id":1,"ok":false,"error":"Command Vpn_status not found"})"));
    EXPECT_EQ(driver.call(2, "autostart_enabled"), json::parse(R"({"id":2,"ok":true,"value":true})"));
    driver.send(json{{"id", 3}, {"facility", "plugin:app|version"}, {"args", json::object()}});
    EXPECT_EQ(driver.wait_for([](const json& l) { return l.value("id", 0) == 3; }),
              json::parse(R"({"id":3,"ok":true,"value":"0.1.40"})"));

    driver.close_input();
    EXPECT_EQ(driver.wait_exit(), 0);
    EXPECT_EQ(driver.lines().back(), json::parse(R"({"exit":0})")) << "the last line";
    const auto messages = bootstrap_messages(profile);
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[0], "main(): start");
    EXPECT_EQ(messages[1], "run(): enter");
    EXPECT_TRUE(messages[2].starts_with("autostart::create task TolvexVpnAutostart \u2192 \""))
        << messages[2];
    EXPECT_EQ(messages.back(), "setup: OK") << "nothing more after the event loop ends";
    EXPECT_EQ(read_file(profile.app_data() / "autostart_init"), "1");
    EXPECT_TRUE(
        read_file(profile.temp() / "tolvex-bootstrap.log").starts_with("[" + std::to_string(kClock) + "] "));

    // The second start in the profile registers nothing.
    HeadlessDriver again(profile, {});
    ASSERT_TRUE(again.wait_for([](const json& l) { return l.contains("ready"); })) << again.standard_error();
    again.close_input();
    EXPECT_EQ(again.wait_exit(), 0);
    const auto later = bootstrap_messages(profile);
    int registrations = 0;
    for (const auto& m : later)
        registrations += m.starts_with("autostart::create task") ? 1 : 0;
    EXPECT_EQ(registrations, 1);
}

// The support archive is named by the backend's clock and lands in the desktop's Vimlar folder.
TEST(HeadlessDriver, SupportArchiveUsesTheFixedClock) {
    TempDir dir;
    Profile profile(dir);
    HeadlessDriver driver(profile, {"--clock", std::to_string(kClock)});
    ASSERT_TRUE(driver.wait_for([](const json& l) { return l.contains("ready"); }))
        << driver.standard_error();
    const json reply = driver.call(1, "collect_logs");
    const auto archive = profile.root / "Desktop" / "Vimlar" / "Вимлар_2026-03-05_07-08-09.zip";
    EXPECT_EQ(reply, (json{{"id", 1}, {"ok", true}, {"value", archive.string()}}));
    EXPECT_TRUE(std::filesystem::exists(archive));
    driver.close_input();
    EXPECT_EQ(driver.wait_exit(), 0);
}

// The engine the process-id file names runs (not ended, not a zombie left for its parent).
bool engine_running(const Profile& profile) {
    const std::string pid = read_file(profile.machine_temp() / "tolvex.pid");
    if (pid.empty())
        return false;
    const std::string stat = read_file("/proc/" + pid + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           read_file("/proc/" + pid + "/comm") == "sing-box\n";
}

// Every live engine running the profile's configuration, whoever started it.
std::vector<pid_t> engines_of(const Profile& profile) {
    const std::string config = (profile.app_data() / "config.json").string();
    std::vector<pid_t> engines;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string args = read_file(entry.path() / "cmdline");
        std::replace(args.begin(), args.end(), '\0', '\n');
        const std::string stat = read_file(entry.path() / "stat");
        const auto close = stat.rfind(')');
        const bool ended = close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
        if (!ended && args.find("\n-c\n" + config + "\n") != std::string::npos)
            engines.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return engines;
}

// A user who quits while connected finds the same tunnel back at the next start and after a sleep.
TEST(HeadlessDriverWithService, RestoreAndResumeMakeTheUsersConnection) {
    TempDir dir;
    Profile profile(dir);
    reconnects_make_the_users_connection(
        {[&](std::vector<std::string> args) { return profile.launch(std::move(args)); }, profile.app_data(),
         [&] { return engine_running(profile); }});
}

// A line the page's bridge could never read is answered for its id, and the driver goes on.
TEST(HeadlessDriver, AnswersFaultyCallsAndGoesOn) {
    TempDir dir;
    Profile profile(dir);
    HeadlessDriver driver(profile, {});
    ASSERT_TRUE(driver.wait_for([](const json& l) { return l.contains("ready"); }))
        << driver.standard_error();

    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    driver.send_text(R"({"id":1,"cmd":"set_manual_domain","args":{"domain":)" + deep + "}}");
    EXPECT_EQ(driver.reply_text(1),
              R"({"id":1,"ok":false,"error":"invalid input line: nested deeper than 128 levels"})");
    // A lone surrogate is read as U+FFFD: the command gets the text, which is no host.
    driver.send_text(R"({"id":2,"cmd":"set_manual_domain","args":{"domain":"cut \ud83d"}})");
    EXPECT_EQ(json::parse(driver.reply_text(2).value_or("null")),
              (json{{"id", 2}, {"ok", false}, {"error", std::string(api::kNotAHost)}}));
    EXPECT_EQ(driver.call(3, "get_manual_domain"), (json{{"id", 3}, {"ok", true}, {"value", nullptr}}));

    driver.close_input();
    EXPECT_EQ(driver.wait_exit(), 0) << driver.standard_error();
}

// The keys of each object in a JSON text, in the order the text gives them.
std::vector<std::string> keys_in_order(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// Replies carry each record as its writer wrote it: the keys in the record's declared order.
TEST(HeadlessDriverWithService, RepliesKeepTheRecordsKeyOrder) {
    FakeApi api;
    api.add_account(
        {.account_id = "acc-1",
         .email = "user@tolvex.test",
         .password = "secret",
         .servers = {{"srv-1", "🇳🇱", "Netherlands", "Amsterdam", "nl.example", std::nullopt, true}}});
    PortForward primary(47301, api.service().port());

    TempDir dir;
    Profile profile(dir);
    HeadlessDriver driver(profile, {});
    ASSERT_TRUE(driver.wait_for([](const json& l) { return l.contains("ready"); }))
        << driver.standard_error();
    using Keys = std::vector<std::string>;

    driver.send({{"id", 1},
                 {"cmd", "api_login_email"},
                 {"args", {{"email", "user@tolvex.test"}, {"password", "secret"}}}});
    const auto login = nlohmann::ordered_json::parse(driver.reply_text(1).value_or("null"));
    ASSERT_EQ(login.value("ok", false), true) << login.dump();
    EXPECT_EQ(keys_in_order(login), (Keys{"id", "ok", "value"}));
    EXPECT_EQ(keys_in_order(login["value"]),
              (Keys{"access_token", "refresh_token", "account_id", "is_anonymous"}));

    driver.send(
        {{"id", 2}, {"cmd", "api_subscription"}, {"args", {{"token", login["value"]["access_token"]}}}});
    const auto subscription = nlohmann::ordered_json::parse(driver.reply_text(2).value_or("null"));
    ASSERT_EQ(subscription.value("ok", false), true) << subscription.dump();
    EXPECT_EQ(keys_in_order(subscription["value"]),
              (Keys{"is_active", "subscription_url", "subscription", "servers", "data_limit", "data_used"}));
    ASSERT_EQ(subscription["value"]["servers"].size(), 1u);
    EXPECT_EQ(keys_in_order(subscription["value"]["servers"][0]),
              (Keys{"id", "flag", "country", "city", "input_host", "backup_host", "enabled"}));

    driver.send({{"id", 3}, {"cmd", "vpn_status"}});
    EXPECT_EQ(driver.reply_text(3), R"({"id":3,"ok":true,"value":{"running":false,"connecting":false}})");

    driver.close_input();
    EXPECT_EQ(driver.wait_exit(), 0) << driver.standard_error();
}

// Signs the service's user in and connects (calls 1 to 3); the reply to the connect.
json sign_in_and_connect(HeadlessDriver& driver) {
    const json login =
        driver.call(1, "api_login_email", {{"email", "user@tolvex.test"}, {"password", "secret"}});
    EXPECT_EQ(login.value("ok", false), true) << login.dump();
    const json subscription = driver.call(2, "api_subscription", {{"token", login["value"]["access_token"]}});
    EXPECT_EQ(subscription.value("ok", false), true) << subscription.dump();
    return driver.call(3, "vpn_connect",
                       {{"subscriptionUrl", subscription["value"]["subscription_url"]},
                        {"bypassRu", false},
                        {"excludedApps", json::array()},
                        {"excludedDomains", json::array()},
                        {"preferredRelayHost", nullptr}});
}

const json kConnectedReply = {{"id", 3}, {"ok", true}, {"value", nullptr}};

// Connects once more: one engine runs, the disconnect leaves none, and the driver ends with 0.
void connect_alone_and_end(HeadlessDriver& driver, const Profile& profile) {
    ASSERT_TRUE(driver.wait_for([](const json& l) { return l.contains("ready"); }))
        << driver.standard_error();
    EXPECT_EQ(sign_in_and_connect(driver), kConnectedReply) << driver.standard_error();
    EXPECT_EQ(engines_of(profile).size(), 1u) << "no second engine";
    EXPECT_EQ(driver.call(4, "vpn_disconnect"), (json{{"id", 4}, {"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(engines_of(profile).size(), 0u);
    driver.close_input();
    EXPECT_EQ(driver.wait_exit(), 0);
    for (const pid_t left : engines_of(profile))
        ::kill(left, SIGKILL);
}

// A program killed while connected leaves its engine running; the next start that connects
// stops that engine before it starts its own, so one engine runs and a disconnect leaves none.
TEST(HeadlessDriverWithService, ConnectAfterAHardKillLeavesOneEngine) {
    FakeApi api;
    add_user(api);
    PortForward primary(47301, api.service().port());
    TempDir dir;
    Profile profile(dir);
    {
        HeadlessDriver killed(profile, {"--quick-waits"});
        ASSERT_TRUE(killed.wait_for([](const json& l) { return l.contains("ready"); }))
            << killed.standard_error();
        ASSERT_EQ(sign_in_and_connect(killed), kConnectedReply) << killed.standard_error();
        killed.kill_hard();
    }
    ASSERT_EQ(engines_of(profile).size(), 1u) << "the killed program's engine runs on";

    HeadlessDriver driver(profile, {"--quick-waits"});
    connect_alone_and_end(driver, profile);
}

// A start of the driver whose stand-in engine ends only when it is killed: a stop waits the full
// 4 s for it, as for a real engine bringing its adapter down.
Launch with_a_slow_stopping_engine(const Profile& profile) {
    Launch launch = profile.launch({});
    launch.environment[standin::kIgnoreBreakEnv] = "1";
    return launch;
}

// Waits until a stop of the engine is under way: it has sent the break and waits for the engine.
bool stop_waits_for(const Profile& profile, pid_t engine) {
    const std::string waiting = "send_ctrl_break: pid=" + std::to_string(engine) + " sent=true";
    return eventually([&] {
        return read_file(profile.machine_temp() / "tolvex-debug.log").find(waiting) != std::string::npos;
    });
}

// A program killed while it stops an engine that takes its time to end (as a real one bringing
// its adapter down does) leaves the engine recorded: the next start stops it before it starts
// its own, so no second engine runs and none is left after the disconnect.
TEST(HeadlessDriverWithService, AKillDuringTheStopLeavesTheEngineToTheNextStart) {
    FakeApi api;
    add_user(api);
    PortForward primary(47301, api.service().port());
    TempDir dir;
    Profile profile(dir);
    const Launch slow_engine = with_a_slow_stopping_engine(profile);
    {
        HeadlessDriver killed(slow_engine);
        ASSERT_TRUE(killed.wait_for([](const json& l) { return l.contains("ready"); }))
            << killed.standard_error();
        ASSERT_EQ(sign_in_and_connect(killed), kConnectedReply) << killed.standard_error();
        const auto engines = engines_of(profile);
        ASSERT_EQ(engines.size(), 1u);
        killed.send({{"id", 4}, {"cmd", "vpn_disconnect"}});
        ASSERT_TRUE(stop_waits_for(profile, engines[0])) << "the stop waits for the engine";
        killed.kill_hard();
        ASSERT_EQ(engines_of(profile), engines) << "the engine outlives the stop that was cut short";
    }
    EXPECT_TRUE(engine_running(profile)) << "and is still recorded";

    Launch quick = slow_engine;
    quick.argv.push_back("--quick-waits");
    HeadlessDriver driver(quick);
    connect_alone_and_end(driver, profile);
}

// What another account made in the shared temporary folder before the user's start, and where
// the program's fixed names then lie.
struct TheirNames {
    std::string name;
    std::optional<Planted> planted; // at every fixed name; nothing: folders at the engine's old names
    bool runtime_folder;            // the session names a runtime folder of the user's
    std::string machine_temp;       // the folder of the engine's files, in the profile's root
};

// Named as the test's own name ends.
void PrintTo(const TheirNames& names, std::ostream* out) {
    *out << names.name;
}

std::vector<TheirNames> their_names() {
    const std::string uid = std::to_string(::geteuid());
    std::vector<TheirNames> cases{{"FoldersAtTheEnginesOldNames", std::nullopt, false, "tmp/tolvex-" + uid}};
    for (const auto kind : kPlantedKinds)
        cases.push_back({kind == Planted::File     ? "Files"
                         : kind == Planted::Folder ? "Folders"
                                                   : "Links",
                         kind, false, "cache/tolvex-" + uid});
    cases.push_back({"FoldersAndARuntimeFolderOfTheUsers", Planted::Folder, true, "run/tolvex"});
    return cases;
}

class HeadlessDriverAmongTheirNames : public ::testing::TestWithParam<TheirNames> {};

// The temporary folder is every account's (sticky and open to all, as /tmp is). Whatever another
// account made there at the program's fixed names (the folders of the engine's files and of the
// one copy, the two logs) or at the engine's old names stops no connect, lets no second copy run
// and is neither written, removed nor read as the user's: the program keeps its fixed names in
// folders of the user's own, in the session's runtime folder when it names one, and finds them
// again at the next start, also once the names in the temporary folder are free again.
TEST_P(HeadlessDriverAmongTheirNames, AnotherAccountsFilesInTheTemporaryFolderStopNoConnect) {
    const TheirNames& c = GetParam();
    FakeApi api;
    add_user(api);
    PortForward primary(47301, api.service().port());
    const std::string uid = std::to_string(::geteuid());
    const std::vector<std::string> fixed_names{"tolvex-" + uid, "net.tolvex.vpn-" + uid, "tolvex-app.log",
                                               "tolvex-bootstrap.log"};
    TempDir dir;
    Profile profile(dir);
    make_shared_folder(profile.temp());
    const auto theirs = dir / "theirs";
    make_shared_folder(theirs);
    profile.more_environment["XDG_CACHE_HOME"] = (dir / "cache").string();
    if (c.runtime_folder) {
        std::filesystem::create_directory(dir / "run");
        ::chmod((dir / "run").c_str(), 0700);
        profile.more_environment["XDG_RUNTIME_DIR"] = (dir / "run").string();
    }
    if (!c.planted) {
        for (const char* name : {"tolvex.pid", "tolvex-singbox.log", "tolvex-debug.log"})
            std::filesystem::create_directories(profile.temp() / name / "theirs");
    } else {
        for (const auto& name : fixed_names)
            if (!plant_as_another_account(*c.planted, profile.temp(), name, "their log\n", theirs))
                GTEST_SKIP() << "another account's files need root";
    }
    const auto machine_temp = dir / c.machine_temp;
    // Others may make names in the temporary folder: the logs lie with the engine's files.
    const auto logs = machine_temp;

    HeadlessDriver first(profile, {"--quick-waits"});
    const auto ready = first.wait_for([](const json& l) { return l.contains("ready"); });
    ASSERT_TRUE(ready) << first.standard_error();
    EXPECT_EQ((*ready)["paths"]["machine_temp"], machine_temp.string());
    EXPECT_EQ((*ready)["paths"]["logs"], logs.string());
    EXPECT_EQ(sign_in_and_connect(first), kConnectedReply) << first.standard_error();
    const auto engines = engines_of(profile);
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(read_file(machine_temp / "tolvex.pid"), std::to_string(engines[0]));
    struct stat st {};
    ASSERT_EQ(::lstat(machine_temp.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    const std::string info = first.call(4, "get_technical_info").value("value", "");
    EXPECT_NE(info.find("\n--- tolvex-bootstrap.log ---\n["), std::string::npos) << info;
    EXPECT_NE(info.find("\n--- tolvex-app.log ---\n["), std::string::npos) << "the user's own log is written";
    EXPECT_EQ(info.find("their log"), std::string::npos) << info;
    EXPECT_EQ(first.call(5, "collect_logs").value("ok", false), true);

    HeadlessDriver second(profile, {"--quick-waits"});
    EXPECT_EQ(second.wait_exit(), 0) << second.standard_error();
    const auto messages = bootstrap_messages(logs);
    EXPECT_NE(
        std::find(messages.begin(), messages.end(), "run(): another copy runs: asked it to show window main"),
        messages.end());

    if (c.planted) {
        for (const auto& name : fixed_names) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(still_theirs(*c.planted, profile.temp() / name, "their log\n", theirs));
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(theirs)) << "nothing made where their links point";

    // Killed while connected; their names are gone before the next start, which finds the engine
    // where its record lies.
    first.kill_hard();
    if (c.planted)
        for (const auto& name : fixed_names)
            std::filesystem::remove(profile.temp() / name);
    HeadlessDriver next(profile, {"--quick-waits"});
    const auto next_ready = next.wait_for([](const json& l) { return l.contains("ready"); });
    ASSERT_TRUE(next_ready) << next.standard_error();
    EXPECT_EQ((*next_ready)["paths"]["machine_temp"], machine_temp.string());
    connect_alone_and_end(next, profile);
}

INSTANTIATE_TEST_SUITE_P(EachPlant, HeadlessDriverAmongTheirNames, ::testing::ValuesIn(their_names()),
                         [](const ::testing::TestParamInfo<TheirNames>& info) { return info.param.name; });

// The value a facility command of window main answers.
json window_query(HeadlessDriver& driver, std::uint64_t id, const std::string& command) {
    driver.send({{"id", id}, {"facility", "plugin:window|" + command}, {"args", json::object()}});
    const auto reply = driver.wait_for([id](const json& l) { return l.contains("id") && l["id"] == id; });
    return reply && reply->value("ok", false) ? (*reply)["value"] : json{{"failed", command}};
}

// A second start while the program runs connected brings the running copy's window main back,
// shown, restored and focused, and ends with 0 without touching anything of the first: its engine
// runs on, no restore record is written, nothing is registered, no tray or window of its own.
TEST(HeadlessDriverWithService, ASecondStartShowsTheRunningCopyAndEnds) {
    FakeApi api;
    add_user(api);
    PortForward primary(47301, api.service().port());
    TempDir dir;
    Profile profile(dir);
    HeadlessDriver first(profile, {"--quick-waits"});
    ASSERT_TRUE(first.wait_for([](const json& l) { return l.contains("ready"); })) << first.standard_error();
    ASSERT_EQ(sign_in_and_connect(first), kConnectedReply) << first.standard_error();
    const std::string engine = read_file(profile.machine_temp() / "tolvex.pid");
    ASSERT_FALSE(engine.empty());
    ASSERT_TRUE(engine_running(profile));

    struct Case {
        const char* name;
        const char* put_away; // what the user did with window main
    };
    const std::vector<Case> cases{{"hidden in the tray", "hide"}, {"minimised", "minimize"}};
    std::uint64_t id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(window_query(first, ++id, c.put_away), nullptr);
        const auto messages_before = bootstrap_messages(profile).size();

        HeadlessDriver second(profile, {"--quick-waits"});
        EXPECT_EQ(second.wait_exit(), 0) << second.standard_error();
        EXPECT_TRUE(second.lines().empty())
            << "no ready line, no exit handling: " << json(second.lines()).dump();
        const auto messages = bootstrap_messages(profile);
        EXPECT_EQ(std::vector<std::string>(messages.begin() + static_cast<std::ptrdiff_t>(messages_before),
                                           messages.end()),
                  (std::vector<std::string>{"main(): start", "run(): enter",
                                            "run(): another copy runs: asked it to show window main"}));

        EXPECT_TRUE(eventually([&] {
            return window_query(first, ++id, "is_visible") == true &&
                   window_query(first, ++id, "is_minimized") == false;
        }));
        EXPECT_EQ(window_query(first, ++id, "is_focused"), true);
    }
    EXPECT_EQ(read_file(profile.machine_temp() / "tolvex.pid"), engine);
    EXPECT_TRUE(engine_running(profile));
    EXPECT_FALSE(std::filesystem::exists(profile.app_data() / "vpn_restore"));
    ++id;
    EXPECT_EQ(first.call(id, "vpn_status"),
              (json{{"id", id}, {"ok", true}, {"value", {{"running", true}, {"connecting", false}}}}));

    first.close_input();
    EXPECT_EQ(first.wait_exit(), 0);
    EXPECT_FALSE(engine_running(profile)) << "the first copy's own exit stops its engine";
}

// A start made while the running copy is ending (its exit is still stopping an engine that takes
// its time) is not lost: it waits for that copy to be gone and then runs as the one copy.
TEST(HeadlessDriverWithService, AStartWhileTheRunningCopyEndsRunsOnceItIsGone) {
    FakeApi api;
    add_user(api);
    PortForward primary(47301, api.service().port());
    TempDir dir;
    Profile profile(dir);
    HeadlessDriver first(with_a_slow_stopping_engine(profile));
    ASSERT_TRUE(first.wait_for([](const json& l) { return l.contains("ready"); })) << first.standard_error();
    ASSERT_EQ(sign_in_and_connect(first), kConnectedReply) << first.standard_error();
    const auto engines = engines_of(profile);
    ASSERT_EQ(engines.size(), 1u);

    first.close_input();
    ASSERT_TRUE(stop_waits_for(profile, engines[0])) << "the exit stops the engine";

    HeadlessDriver second(profile, {"--quick-waits"});
    EXPECT_TRUE(second.wait_for([](const json& l) { return l.contains("ready"); }))
        << "the start runs: " << json(second.lines()).dump() << second.standard_error();
    EXPECT_EQ(first.wait_exit(), 0);
    const auto messages = bootstrap_messages(profile);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.starts_with("run(): another copy runs"); }),
              0);

    second.close_input();
    EXPECT_EQ(second.wait_exit(), 0);
    for (const pid_t left : engines_of(profile))
        ::kill(left, SIGKILL);
}

} // namespace
} // namespace tolvex::testing
