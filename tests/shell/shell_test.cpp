/*
 * Tests the shell's message bridge, tray and process facilities through a headless toolkit. The
 * HeadlessShell base builds window main, and handle() stands in for the program's command handler,
 * recording each name it is given. A test sends page messages in one of two ways: call() or
 * send(), which wait for the reply with the matching id, or toolkit.simulate_ipc followed by
 * pumping. It then compares the reply, what the window was delivered, the tray state or the URLs
 * the recording launcher got. Commands with the plugin: prefix pass a permission check and never
 * reach handle(). The free tests at the end call the bridge helpers directly.
 */
#include "api/models.h"
#include "app/tray.h"
#include "fixtures/probe_web_files.h"
#include "shell/bridge.h"
#include "shell/generated.h"
#include "shell/headless/headless_toolkit.h"
#include "shell/headless_shell.h"
#include "shell/image.h"
#include "shell/shell.h"

#include <array>
#include <gtest/gtest.h>
#include <thread>

namespace tolvex::shell {
namespace {

using nlohmann::json;

using testing::kMainPage;

// One headless shell with window main; the handler answers the commands the tests use.
class ShellTest : public ::testing::Test, public testing::HeadlessShell {
protected:
    // The handler lambda forwards to handle(). The tray handlers are installed at once so that
    // tray clicks and menu entries act on window main.
    ShellTest() : HeadlessShell([this](IpcCall call) { return handle(std::move(call)); }) {
        shell->set_tray_handlers(tray_handlers());
    }

    // The name is recorded before dispatch, so an empty handled proves that no message reached the
    // program. Returning false leaves a name unserved, and the shell answers it as not found.
    // dropped returns true without ever replying, which the shell answers with "ended without a
    // reply".
    bool handle(IpcCall call) {
        handled.push_back(call.name);
        if (call.name == "vpn_status") {
            call.reply(std::string(R"({"running":false,"connecting":false})"));
        } else if (call.name == "api_me") {
            call.reply(Err("AUTH401|HTTP 401"));
        } else if (call.name == "slow") {
            // slow echoes its arguments from a detached thread, so its reply arrives off the UI
            // thread. The reply callback and the arguments are captured by value so the thread
            // does not depend on this call's lifetime.
            std::thread([reply = call.reply, args = *call.args] { reply(args.dump()); }).detach();
        } else if (call.name == "dropped") {
        } else if (call.name == "not_json") {
            // A reply that is not JSON becomes an error reply instead of reaching the page as
            // written.
            call.reply(std::string("{"));
        } else if (call.name == "auth") {
            // Fields in declared order: access token, refresh token, account id, anonymous flag.
            // RepliesKeepTheWritersText expects this key order.
            call.reply(api::write_json(api::AuthResponse{"a.b", "r", "acc-1", false}));
        } else if (call.name == "subscription") {
            api::SubscriptionInfo info;
            info.is_active = true;
            // An unset optional host is written as null in the reply text.
            info.servers.push_back(
                {"srv-1", "🇳🇱", "Netherlands", "Amsterdam", "nl.example", std::nullopt, true});
            call.reply(api::write_json(info));
        } else {
            return false;
        }
        return true;
    }

    std::vector<std::string> handled;
};

// Replies keep the handler's ok/value or its error text. Command lookup is exact: a changed
// capital letter or a leading space makes the name not found.
TEST_F(ShellTest, ProgramCommandsGoToTheHandlerAndBack) {
    struct Case {
        const char* cmd;
        json args;
        json expected; // the whole reply without its id
    };
    const std::vector<Case> kCases{
        {"vpn_status",
         json::object(),
         {{"ok", true}, {"value", {{"connecting", false}, {"running", false}}}}},
        {"api_me", {{"token", "t"}}, {{"ok", false}, {"error", "AUTH401|HTTP 401"}}},
        {"slow", {{"x", "привет"}}, {{"ok", true}, {"value", {{"x", "привет"}}}}},
        {"dropped", json::object(), {{"ok", false}, {"error", "the command ended without a reply"}}},
        {"not_json", json::object(), {{"ok", false}, {"error", "the command's reply is not JSON"}}},
        {"Vpn_status", json::object(), {{"ok", false}, {"error", "Command Vpn_status not found"}}},
        {" vpn_status", json::object(), {{"ok", false}, {"error", "Command  vpn_status not found"}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.cmd);
        json reply = call(c.cmd, c.args);
        ASSERT_FALSE(reply.is_null());
        // Each call has its own id, so the id is removed before the reply is compared.
        reply.erase("id");
        EXPECT_EQ(reply, c.expected);
    }
}

// Case by case: app|version is granted; window maximize and set_size, and an unknown plugin, are
// refused by the ACL. tray|set_title passes the check but finds no tray, because none is built
// yet. shell execute and spawn are limited to a program scope. shell|open takes only web, mail and
// telephone addresses and checks the with program and the argument types. get_by_id answers null
// while no tray exists.
TEST_F(ShellTest, FacilityCommandsPassThePermissionCheckFirst) {
    struct Case {
        const char* cmd;
        json args;
        json expected;
    };
    const std::vector<Case> kCases{
        {"plugin:app|version", json::object(), {{"ok", true}, {"value", "0.1.40"}}},
        {"plugin:window|maximize",
         {{"label", "main"}},
         {{"ok", false}, {"error", "Command plugin:window|maximize not allowed by ACL"}}},
        {"plugin:window|set_size",
         {{"label", "main"}},
         {{"ok", false}, {"error", "Command plugin:window|set_size not allowed by ACL"}}},
        {"plugin:unknown|thing",
         json::object(),
         {{"ok", false}, {"error", "Command plugin:unknown|thing not allowed by ACL"}}},
        {"plugin:tray|set_title", {{"rid", "main"}}, {{"ok", false}, {"error", "tray not found"}}},
        {"plugin:shell|execute",
         {{"program", "sh"}},
         {{"ok", false}, {"error", "program not allowed on the configured shell scope: sh"}}},
        {"plugin:shell|spawn",
         {{"program", "/bin/rm"}},
         {{"ok", false}, {"error", "program not allowed on the configured shell scope: /bin/rm"}}},
        {"plugin:shell|execute",
         json::object(),
         {{"ok", false},
          {"error",
           "invalid args `program` for command `execute`: command execute missing required key program"}}},
        {"plugin:shell|open",
         {{"path", "file:///etc/passwd"}},
         {{"ok", false},
          {"error", "the address may not be opened: only web, mail and telephone addresses are"}}},
        {"plugin:shell|open",
         {{"path", "https://tolvex.net/"}, {"with", "firefox"}},
         {{"ok", false}, {"error", "program not allowed on the configured shell scope: firefox"}}},
        {"plugin:shell|open",
         {{"path", 7}},
         {{"ok", false},
          {"error", "invalid args `path` for command `open`: invalid type: integer `7`, expected a string"}}},
        {"plugin:tray|get_by_id", {{"id", "main"}}, {{"ok", true}, {"value", nullptr}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.cmd + std::string(" ") + c.args.dump());
        json reply = call(c.cmd, c.args);
        ASSERT_FALSE(reply.is_null());
        reply.erase("id");
        EXPECT_EQ(reply, c.expected);
    }
    EXPECT_TRUE(handled.empty()) << "facility keys never reach the program's handler";
    // Every open case was refused, so the launcher received nothing.
    EXPECT_TRUE(launcher->urls().empty());
}

TEST_F(ShellTest, OnlyTheTopFrameOfTheOwnOriginIsHeard) {
    // Refused sources: another origin, a look-alike host, a frame inside the own-origin page that
    // is not the top frame, and plain http on localhost.
    const std::array<MessageSource, 4> kRefused{{
        {"main", "https://tolvex.net/index.html", true},
        {"main", "tolvex://localhost.evil/index.html", true},
        {"main", "tolvex://localhost/index.html", false},
        {"main", "http://localhost/index.html", true},
    }};
    for (const auto& source : kRefused) {
        SCOPED_TRACE(source.page_url + (source.top_frame ? " top" : " frame"));
        // A refused message is dropped on arrival, so a short wait shows that nothing came back.
        EXPECT_TRUE(call("vpn_status", json::object(), source, std::chrono::milliseconds(50)).is_null());
        EXPECT_TRUE(
            call("plugin:app|version", json::object(), source, std::chrono::milliseconds(50)).is_null());
    }
    EXPECT_TRUE(handled.empty());
    // A refused message gets no answer at all, not even an error reply.
    EXPECT_TRUE(main_window().delivered.empty());
}

TEST_F(ShellTest, MessagesWithoutAReadableIdAreDroppedWithoutAnswer) {
    // Each text lacks a usable id: it is empty, not an object, not JSON, has a negative or
    // fractional id, has no id, breaks before an id is read, or has id 0, which counts as having
    // no id.
    for (const char* text : {"", "[]", "not json", "{\"id\": -1, \"cmd\": \"vpn_status\"}",
                             "{\"id\": 1.5, \"cmd\": \"vpn_status\"}", "{\"cmd\": \"vpn_status\"}",
                             "{\"cmd\": \"vpn_status\", {\"id\": 1}", "{\"id\": 0, \"cmd\": 5}"}) {
        SCOPED_TRACE(text);
        toolkit.simulate_ipc(kMainPage, text);
    }
    // One pump runs any queued work, so a reply would have been delivered by now if the shell had
    // made one.
    toolkit.pump();
    EXPECT_TRUE(main_window().delivered.empty());
    EXPECT_TRUE(handled.empty());
}

// Whatever follows a readable id, the call is answered, so the page's promise settles.
TEST_F(ShellTest, MalformedCallsWithAReadableIdAreAnswered) {
    struct Case {
        // Once the id is known, each case fails with an error reply, whether the name is missing
        // or wrong-typed, the arguments are not an object, the JSON is malformed or truncated, or
        // the nesting is too deep.
        std::string text; // "#" stands for the call's id
        const char* error;
    };
    // 100,000 nested arrays, far past the 128-level limit, to show that depth is refused without
    // reading the whole structure.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const std::vector<Case> kCases{
        {R"({"id": #})", "invalid IPC message: expected a command name"},
        {R"({"id": #, "cmd": 5})", "invalid IPC message: expected a command name"},
        {R"({"id": #, "cmd": "vpn_status", "args": []})", "invalid IPC message: expected an argument object"},
        {R"({"id": #, "cmd": "vpn_status", "args": {"a": tru}})", "invalid IPC message: not valid JSON"},
        {R"({"id": #, "cmd": "vpn_status", "args": {"a": 1,}})", "invalid IPC message: not valid JSON"},
        {R"({"id": #, "cmd": "vpn_status", "x": [1 2]})", "invalid IPC message: not valid JSON"},
        {R"({"id": #, "cmd": "vpn_status" "args": {}})", "invalid IPC message: not valid JSON"},
        {R"({"id": #, "cmd": "vpn_status", "args": {"a": [)", "invalid IPC message: not valid JSON"},
        {R"({"id": #, "cmd": "vpn_status"} trailing)", "invalid IPC message: not valid JSON"},
        {R"({"id": #, "cmd": "vpn_status", "args": {"a": )" + deep + "}}",
         "invalid IPC message: nested deeper than 128 levels"},
        {R"({"id": #, "cmd": "vpn_status", "args": )" + std::string(100'000, '{'),
         "invalid IPC message: nested deeper than 128 levels"},
    };
    for (const auto& c : kCases) {
        const std::uint64_t id = next_id();
        std::string text = c.text;
        text.replace(text.find('#'), 1, std::to_string(id));
        // The text is cut at 80 characters because the deep cases are 100,000 characters or
        // longer.
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_EQ(send(id, text), (json{{"id", id}, {"ok", false}, {"error", c.error}}));
    }
    EXPECT_TRUE(handled.empty());
}

// The arguments may nest as deep as an API answer: 128 levels, the call's own object included.
TEST_F(ShellTest, ArgumentsNestUpToTheReadersDepth) {
    // {"id":N,"cmd":"slow","args":{"a":[[...]]}} with `levels` containers in all.
    const auto message = [](std::uint64_t id, int levels) {
        // The levels are the call object, the args object and levels-2 arrays: 128 gives 126
        // arrays, as the echoed value shows.
        const auto arrays = static_cast<std::size_t>(levels - 2);
        return R"({"id":)" + std::to_string(id) + R"(,"cmd":"slow","args":{"a":)" + std::string(arrays, '[') +
               std::string(arrays, ']') + "}}";
    };
    const std::uint64_t deepest = next_id();
    const json accepted = send(deepest, message(deepest, 128));
    ASSERT_EQ(accepted.value("ok", false), true) << accepted.dump();
    EXPECT_EQ(accepted["value"]["a"].dump(), std::string(126, '[') + std::string(126, ']'));

    const std::uint64_t too_deep = next_id();
    // One level more gets the same depth error that the malformed cases get.
    EXPECT_EQ(send(too_deep, message(too_deep, 129)),
              (json{{"id", too_deep},
                    {"ok", false},
                    {"error", "invalid IPC message: nested deeper than 128 levels"}}));
}

// A lone surrogate escape, as a text cut inside an emoji gives, becomes U+FFFD and the call goes
// on; so does a byte that is not UTF-8.
TEST_F(ShellTest, LoneSurrogatesInACallAreRepaired) {
    struct Case {
        std::string args;  // the argument object's text
        std::string value; // the echoed arguments
    };
    const std::array<Case, 9> kCases{{
        {R"({"x": "cut \ud83d"})", R"({"x":"cut \uFFFD"})"},
        {R"({"x": "\ude00 tail"})", R"({"x":"\uFFFD tail"})"},
        {R"({"x": "\ud83d\ud83d\ude00"})", R"({"x":"\uFFFD😀"})"},
        {R"({"x": "\uD83D\uDE00 whole"})", R"({"x":"😀 whole"})"},
        {R"({"x": "\\ud83d"})", R"({"x":"\\ud83d"})"},
        {R"({"x": "\\\ud83d"})", R"({"x":"\\\uFFFD"})"},
        {R"({"x": "\ud83d\n"})", R"({"x":"\uFFFD\n"})"},
        {"{\"x\": \"bad \xff byte\"}", R"({"x":"bad \uFFFD byte"})"},
        {R"({"\ud83d": "key"})", R"({"\uFFFD":"key"})"},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.args);
        const std::uint64_t id = next_id();
        const json reply =
            send(id, R"({"id":)" + std::to_string(id) + R"(,"cmd":"slow","args":)" + c.args + "}");
        ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
        EXPECT_EQ(reply["value"], json::parse(c.value));
    }
    const std::uint64_t id = next_id();
    // The command name is repaired before lookup, so the not-found error names the repaired text.
    EXPECT_EQ(send(id, R"({"id":)" + std::to_string(id) + R"(,"cmd":"vpn\udc00status"})"),
              (json{{"id", id}, {"ok", false}, {"error", "Command vpn\uFFFDstatus not found"}}));
}

// A command's reply reaches the page as its writer wrote it: a record's keys in declared order.
TEST_F(ShellTest, RepliesKeepTheWritersText) {
    struct Case {
        const char* cmd;
        std::string value;
    };
    const std::array<Case, 3> kCases{{
        {"vpn_status", R"({"running":false,"connecting":false})"},
        {"auth", R"({"access_token":"a.b","refresh_token":"r","account_id":"acc-1","is_anonymous":false})"},
        {"subscription",
         R"({"is_active":true,"subscription_url":null,"subscription":null,"servers":[{"id":"srv-1",)"
         R"("flag":"🇳🇱","country":"Netherlands","city":"Amsterdam","input_host":"nl.example",)"
         R"("backup_host":null,"enabled":true}],"data_limit":null,"data_used":null})"},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.cmd);
        const std::uint64_t id = next_id();
        // reply_text gives the raw reply, so key order and spacing are compared exactly, not as
        // parsed JSON.
        toolkit.simulate_ipc(kMainPage, json{{"id", id}, {"cmd", c.cmd}}.dump());
        EXPECT_EQ(reply_text(id),
                  R"({"id":)" + std::to_string(id) + R"(,"ok":true,"value":)" + c.value + "}");
    }
    const std::uint64_t id = next_id();
    toolkit.simulate_ipc(kMainPage, json{{"id", id}, {"cmd", "api_me"}}.dump());
    // An error reply uses the same layout, with error in place of value.
    EXPECT_EQ(reply_text(id),
              R"({"id":)" + std::to_string(id) + R"(,"ok":false,"error":"AUTH401|HTTP 401"})");
}

TEST_F(ShellTest, ACallWithoutIdGetsNoReply) {
    // Id 0 counts as no id: the open still runs, but nothing is sent back.
    toolkit.simulate_ipc(kMainPage,
                         R"({"id": 0, "cmd": "plugin:shell|open", "args": {"path": "https://t.me/tolvex"}})");
    // The launch happens asynchronously, so the loop is pumped until the launcher has the URL.
    ASSERT_TRUE(toolkit.pump_until([&] { return !launcher->urls().empty(); }));
    EXPECT_EQ(launcher->urls(), std::vector<std::string>{"https://t.me/tolvex"});
    // A further pump after the launch gives any reply time to arrive before its absence is
    // asserted.
    toolkit.pump();
    EXPECT_TRUE(main_window().delivered.empty());
}

TEST_F(ShellTest, EventsFromAnyThreadReachThePage) {
    // Both events are emitted from another thread. The second has a payload that is not JSON and
    // is expected to be dropped, so only the first is delivered.
    std::thread([this] {
        app.shell().emit("vpn-reset-after-sleep", "null");
        app.shell().emit("bad", "{not json");
    }).join();
    // Events reach the page through the toolkit's loop, so it is pumped until something arrives.
    ASSERT_TRUE(toolkit.pump_until([&] { return !main_window().delivered.empty(); }));
    const std::vector<json> expected{json{{"event", "vpn-reset-after-sleep"}, {"payload", nullptr}}};
    EXPECT_EQ(delivered(), expected);
}

TEST_F(ShellTest, TheTrayShowsTheConnectionState) {
    app.shell().update_tray(true); // before the tray exists: no trace
    ASSERT_EQ(toolkit.tray(), nullptr);
    ASSERT_TRUE(build_tray(*shell).ok());
    const auto& tray = toolkit.tray()->state;
    EXPECT_EQ(tray.id, "main");
    EXPECT_EQ(tray.tooltip, "Tolvex VPN");
    // Icons are compared as decoded pixels, not as PNG bytes.
    EXPECT_EQ(tray.icon, decode_png(generated::tray_icon_disconnected_png()).value());

    struct Case {
        bool connected;
        const char* tooltip;
        const char* status;
        std::string_view picture;
    };
    // The state goes connected, disconnected and back to connected, so each update fully replaces
    // the last one's tooltip, icon and menu.
    const std::array<Case, 3> kCases{{
        {true, "Tolvex — Подключён", "● Подключён", generated::tray_icon_connected_png()},
        {false, "Tolvex — Отключён", "○ Отключён", generated::tray_icon_disconnected_png()},
        {true, "Tolvex — Подключён", "● Подключён", generated::tray_icon_connected_png()},
    }};
    std::string previous_about;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.tooltip);
        // From a worker thread: update_tray returns only once the UI thread has applied it.
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            app.shell().update_tray(c.connected);
            returned = true;
        });
        // Pumping is what lets the UI thread apply the update. Without it the worker's update_tray
        // would not return, and this assertion would time out.
        ASSERT_TRUE(toolkit.pump_until([&] { return returned.load(); }));
        worker.join();
        const auto& state = toolkit.tray()->state;
        EXPECT_EQ(state.tooltip, c.tooltip);
        EXPECT_EQ(state.icon, decode_png(c.picture).value());
        ASSERT_EQ(state.menu.size(), 4u);
        EXPECT_EQ(state.menu[0].id, "status");
        EXPECT_EQ(state.menu[0].text, c.status);
        EXPECT_FALSE(state.menu[0].enabled);
        EXPECT_EQ(state.menu[1].text, "Открыть Tolvex");
        EXPECT_EQ(state.menu[2].text, "О Tolvex");
        // The About entry gets a new id on every update, so the id from the previous case must
        // differ.
        EXPECT_NE(state.menu[2].id, previous_about);
        previous_about = state.menu[2].id;
        EXPECT_EQ(state.menu[3].id, "quit");
        EXPECT_EQ(state.menu[3].text, "Выйти");
    }
    // With the tray built, get_by_id answers the tray's id instead of the null seen earlier.
    EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "main"}})["value"], "main");
    EXPECT_EQ(call("plugin:tray|set_tooltip",
                   {{"rid", "main"}, {"tooltip", "Tolvex — Подключён · 3 уведомл."}})["ok"],
              true);
    EXPECT_EQ(toolkit.tray()->state.tooltip, "Tolvex — Подключён · 3 уведомл.");
    EXPECT_EQ(call("plugin:tray|set_tooltip", {{"rid", "other"}, {"tooltip", "x"}})["error"],
              "tray not found");
    // set_icon takes PNG bytes or a resource id, not a file path.
    EXPECT_EQ(
        call("plugin:tray|set_icon", {{"rid", "main"}, {"icon", "/etc/passwd"}})["error"],
        "invalid args `icon` for command `set_icon`: expected the bytes of a PNG picture or a picture's "
        "resource id");
}

TEST_F(ShellTest, TrayClicksAndMenuDriveTheWindow) {
    ASSERT_TRUE(build_tray(*shell).ok());
    ASSERT_TRUE(main_window().visible);
    struct Step {
        bool minimize_first;
        TrayClick click;
        bool visible_after;
        bool minimized_after;
    };
    // A left press does nothing. A left release toggles the window between shown and hidden. A
    // right release only opens the menu. A middle release does nothing.
    const std::array<Step, 7> kSteps{{
        {false, {MouseButton::Left, ButtonState::Pressed}, true, false},
        {false, {MouseButton::Left, ButtonState::Released}, false, false},
        {false, {MouseButton::Right, ButtonState::Released}, false, false},
        {false, {MouseButton::Left, ButtonState::Released}, true, false},
        {false, {MouseButton::Middle, ButtonState::Released}, true, false},
        // A minimised window counts as shown, yet a click brings it back instead of hiding it.
        {true, {MouseButton::Left, ButtonState::Released}, true, false},
        {false, {MouseButton::Left, ButtonState::Released}, false, false},
    }};
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        SCOPED_TRACE(i);
        if (kSteps[i].minimize_first) {
            ASSERT_TRUE(toolkit.minimize_window("main").ok());
        }
        toolkit.simulate_tray_click(kSteps[i].click);
        EXPECT_EQ(main_window().visible, kSteps[i].visible_after);
        EXPECT_EQ(main_window().minimized, kSteps[i].minimized_after);
        if (kSteps[i].minimize_first) {
            EXPECT_TRUE(main_window().focused);
        }
    }
    // The window is shown again so the menu steps start from a known state.
    ASSERT_TRUE(toolkit.show_window("main").ok());

    ASSERT_TRUE(toolkit.hide_window("main").ok());
    // The status entry is disabled, so choosing it leaves the hidden window hidden.
    toolkit.simulate_tray_menu("status");
    EXPECT_FALSE(main_window().visible);
    toolkit.simulate_tray_menu("show");
    EXPECT_TRUE(main_window().visible);
    EXPECT_TRUE(main_window().focused);
    // The About entry's id changes with every tray update, so it is read from the current state.
    toolkit.simulate_tray_menu(toolkit.tray()->state.menu[2].id);
    ASSERT_EQ(toolkit.about_boxes().size(), 1u);
    EXPECT_EQ(toolkit.about_boxes()[0], std::make_pair(std::string("Tolvex"), std::string("0.1.40")));
}

TEST_F(ShellTest, QuitFromTheTrayEndsTheLoopWithZero) {
    ASSERT_TRUE(build_tray(*shell).ok());
    // Quit is posted so it runs inside the loop that run() starts. The loop then ends with 0, and
    // no restart is requested.
    toolkit.post([&] { toolkit.simulate_tray_menu("quit"); });
    EXPECT_EQ(toolkit.run(), 0);
    EXPECT_FALSE(shell->restart_requested());
    // After the loop a waiter is released at once instead of hanging.
    std::thread([&] { app.shell().update_tray(true); }).join();
}

// The system may end the process as soon as the end of the session is answered: the final exit
// runs before that, and the loop's own end runs it no second time.
TEST_F(ShellTest, TheEndOfTheSessionRunsTheFinalExitAtOnceAndOnlyOnce) {
    int exits = 0;
    // The exit handler only counts its runs.
    shell->set_exit_handler([&] { ++exits; });
    toolkit.post([&] {
        shell->on_session_end();
        EXPECT_EQ(exits, 1);
    });
    EXPECT_EQ(toolkit.run(), 0);
    // This runs after the loop has ended and must find the handler already run, leaving the count
    // at 1.
    shell->run_exit_handler();
    EXPECT_EQ(exits, 1);
}

TEST_F(ShellTest, ThePageEndsOrRestartsTheProcess) {
    struct Case {
        const char* call;
        int code;
        bool restart;
    };
    // exit uses the given code and defaults to 0 when none is given; restart ends with 0 and sets
    // the restart flag.
    static constexpr std::array<Case, 3> kCases{{
        {R"({"id": 5, "cmd": "plugin:process|exit", "args": {"code": 3}})", 3, false},
        {R"({"id": 5, "cmd": "plugin:process|exit", "args": {}})", 0, false},
        {R"({"id": 6, "cmd": "plugin:process|restart", "args": {}})", 0, true},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.call);
        // Each case ends its loop, so each gets a fresh toolkit and shell with the standard
        // facilities and its own window main.
        HeadlessToolkit loop;
        auto own = Shell::create(app, context, loop, nullptr);
        add_standard_facilities(*own);
        ASSERT_TRUE(
            own->build_window(own->window_builder(*context.window("main")).value(), "/tmp/profile").ok());
        loop.post([&] { loop.simulate_ipc(kMainPage, c.call); });
        EXPECT_EQ(loop.run(), c.code);
        EXPECT_EQ(own->restart_requested(), c.restart);
        EXPECT_TRUE(loop.window("main")->delivered.empty()) << "the call does not answer";
    }
}

TEST_F(ShellTest, ACloseRequestOnlyHides) {
    // A close request hides the window but does not destroy it, so window main still exists.
    toolkit.simulate_close("main");
    EXPECT_FALSE(main_window().visible);
    EXPECT_TRUE(toolkit.has_window("main"));
}

TEST_F(ShellTest, WindowAndNotificationFacilities) {
    EXPECT_EQ(call("plugin:window|minimize", {{"label", "main"}})["ok"], true);
    EXPECT_TRUE(main_window().minimized);
    EXPECT_EQ(call("plugin:window|start_dragging", json::object())["ok"], true);
    EXPECT_EQ(main_window().drags, 1);
    // An unknown label is refused with "window not found" before any window changes.
    EXPECT_EQ(call("plugin:window|hide", {{"label", "other"}})["error"], "window not found");
    EXPECT_EQ(call("plugin:window|hide", {{"label", "main"}})["ok"], true);
    EXPECT_FALSE(main_window().visible);

    EXPECT_EQ(call("plugin:notification|is_permission_granted")["value"], true);
    EXPECT_EQ(call("plugin:notification|request_permission")["value"], "granted");
    EXPECT_EQ(call("plugin:notification|notify",
                   {{"options", {{"title", "Tolvex"}, {"body", "3 непрочитанных уведомлений"}}}})["ok"],
              true);
    ASSERT_EQ(toolkit.notifications().size(), 1u);
    EXPECT_EQ(toolkit.notifications()[0].body, "3 непрочитанных уведомлений");
    // When notifications are unavailable, the permission answer becomes denied and notify fails.
    toolkit.set_notifications_available(false);
    EXPECT_EQ(call("plugin:notification|request_permission")["value"], "denied");
    EXPECT_EQ(call("plugin:notification|notify", {{"options", {{"title", "x"}}}})["ok"], false);

    EXPECT_EQ(call("plugin:shell|open", {{"path", "https://t.me/tolvex_bot"}})["ok"], true);
    EXPECT_EQ(launcher->urls(), std::vector<std::string>{"https://t.me/tolvex_bot"});
}

TEST_F(ShellTest, OutsideNavigationOpensOnlyFollowedWebLinks) {
    // A navigation that was not followed is ignored, and a file address is refused even when
    // followed. Only the followed web link is opened.
    toolkit.simulate_navigation("https://tolvex.net/pricing", false);
    toolkit.simulate_navigation("file:///etc/passwd", true);
    toolkit.simulate_navigation("https://tolvex.net/pricing", true);
    ASSERT_TRUE(toolkit.pump_until([&] { return !launcher->urls().empty(); }));
    // Waiting for the runtime to go idle lets any late launch land before the list is compared.
    app.runtime().wait_idle();
    EXPECT_EQ(launcher->urls(), std::vector<std::string>{"https://tolvex.net/pricing"});
}

// An address of any length is judged at once, by the open call and by a followed link alike.
TEST_F(ShellTest, LongAddressesAreJudgedLikeShortOnes) {
    const std::string web = "https://tolvex.net/" + std::string(200'000, 'a');
    // An https address made only of slashes, which the open call refuses.
    const std::string refused = "https://" + std::string(200'000, '/');
    EXPECT_EQ(call("plugin:shell|open", {{"path", web}})["ok"], true);
    EXPECT_EQ(call("plugin:shell|open", {{"path", refused}})["error"],
              "the address may not be opened: only web, mail and telephone addresses are");
    toolkit.simulate_navigation(refused, true);
    toolkit.simulate_navigation(web, true);
    ASSERT_TRUE(toolkit.pump_until([&] { return launcher->urls().size() == 2; }));
    app.runtime().wait_idle();
    // The web address appears twice, once from the open call and once from the followed link. The
    // refused address appears in neither.
    EXPECT_EQ(launcher->urls(), (std::vector<std::string>{web, web}));
}

// No input makes an answer large: an error names what it was given by its first 512 bytes. The
// three the page meets most are 10 MB long; the rest go through the same cut.
TEST_F(ShellTest, ErrorsNameTheirInputByItsHeadOnly) {
    const std::string big(10 * 1024 * 1024, 'x');
    const std::string long_text(64 * 1024, 'y');
    // The head is the first 512 bytes followed by an ellipsis.
    const auto head = [](const std::string& text) { return text.substr(0, 512) + "…"; };
    // This launcher fails every open, so the open case reports that the system could not open the
    // address.
    app.set_launcher(std::make_shared<tolvex::testing::RecordingLauncher>(false));
    // A menu made up front supplies the rid that the menu-entry case names.
    const json menu = call("plugin:menu|new", {{"kind", "Menu"}})["value"];
    ASSERT_TRUE(menu.is_array());
    struct Case {
        const char* name;
        std::string cmd;
        json args;
        std::string error; // empty: the call succeeds
    };
    // Order matters in the last two cases: the first makes a tray under the long id, and the
    // second fails because that id is taken.
    const std::vector<Case> cases{
        {"a command nobody serves", big, json::object(), "Command " + head(big) + " not found"},
        {"a facility command not granted", "plugin:" + big, json::object(),
         "Command " + head("plugin:" + big) + " not allowed by ACL"},
        {"an address the system could not open",
         "plugin:shell|open",
         {{"path", "https://tolvex.net/" + big}},
         "the system could not open " + head("https://tolvex.net/" + big)},
        {"a program to start",
         "plugin:shell|execute",
         {{"program", long_text}},
         "program not allowed on the configured shell scope: " + head(long_text)},
        {"a program to open with",
         "plugin:shell|open",
         {{"path", "https://tolvex.net/"}, {"with", long_text}},
         "program not allowed on the configured shell scope: " + head(long_text)},
        {"an application event",
         "plugin:app|remove_listener",
         {{"event", long_text}, {"channelId", 4}},
         "the application has no event `" + head(long_text) + "`"},
        {"a menu kind",
         "plugin:menu|new",
         {{"kind", long_text}},
         "invalid args `kind` for command `new`: unknown menu kind `" + head(long_text) + "`"},
        {"a string where a number is expected",
         "plugin:resources|close",
         {{"rid", long_text}},
         "invalid args `rid` for command `close`: invalid type: string \"" + head(long_text) +
             "\", expected u64"},
        {"a predefined menu item",
         "plugin:menu|new",
         {{"kind", "Predefined"}, {"options", {{"item", long_text}}}},
         "invalid args `options` for command `new`: unknown predefined menu item `" + head(long_text) + "`"},
        {"the kind a menu entry is named with",
         "plugin:menu|items",
         {{"rid", menu[0]}, {"kind", long_text}},
         "the menu entry " + menu[0].dump() + " is a Menu, not a " + head(long_text)},
        {"an event target's kind",
         "plugin:event|emit_to",
         {{"target", {{"kind", long_text}, {"label", "main"}}}, {"event", "x"}},
         "invalid args `target` for command `emit_to`: unknown target kind `" + head(long_text) + "`"},
        {"a new tray", "plugin:tray|new", {{"options", {{"id", long_text}}}, {"handler", 7}}, ""},
        {"a tray id taken",
         "plugin:tray|new",
         {{"options", {{"id", long_text}}}, {"handler", 8}},
         "a tray with id `" + head(long_text) + "` already exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A 10 MB message takes seconds to read in the sanitizer builds: more than the usual wait.
        const json reply = call(c.cmd, c.args, kMainPage, std::chrono::seconds(60));
        ASSERT_FALSE(reply.is_null());
        if (c.error.empty()) {
            EXPECT_EQ(reply["ok"], true);
            continue;
        }
        EXPECT_EQ(reply["error"], c.error);
    }
}

TEST_F(ShellTest, TheOwnSchemeServesTheEmbeddedFiles) {
    // The root path is served as the embedded index page with an HTML type. The window starts on
    // the own scheme and has the bridge script injected.
    auto page = toolkit.simulate_request("/");
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->mime, "text/html");
    EXPECT_EQ(page->bytes, probe_web_files().get("/index.html").value());
    EXPECT_EQ(main_window().spec.start_url, "tolvex://localhost/index.html");
    EXPECT_NE(main_window().spec.bridge_script.find("__TOLVEX_IPC__"), std::string::npos);
}

// A toolkit whose web view serves the program's pages under an http origin of its own, as
// Windows' web view does.
class HttpOriginToolkit final : public HeadlessToolkit {
public:
    // The only change from the headless toolkit is the origin it reports. The shell derives both
    // the start URL and the accepted origin from it.
    std::string_view page_origin() const override { return "http://tolvex.localhost"; }
};

TEST(ShellOrigin, TheToolkitsOriginIsTheStartPagesAndTheOnlyOneHeard) {
    HttpOriginToolkit toolkit;
    AppHandle app(Deployment{}, platform::Paths{});
    AppContext context = generated_context(probe_web_files());
    auto shell = Shell::create(app, context, toolkit, nullptr);
    add_standard_facilities(*shell);
    ASSERT_TRUE(
        shell->build_window(shell->window_builder(*context.window("main")).value(), "/tmp/profile").ok());
    const auto& window = *toolkit.window("main");
    EXPECT_EQ(window.spec.start_url, "http://tolvex.localhost/index.html");

    struct Case {
        const char* page;
        bool heard;
    };
    for (const Case& c :
         {Case{"tolvex://localhost/index.html", false}, Case{"http://tolvex.localhost.evil/", false},
          Case{"https://tolvex.localhost/index.html", false},
          Case{"http://tolvex.localhost:8080/index.html", false},
          Case{"http://tolvex.localhost/index.html", true}}) {
        SCOPED_TRACE(c.page);
        const std::size_t before = window.delivered.size();
        // Only the exact origin is heard: the own scheme, a look-alike host, https and another
        // port are all refused under this toolkit.
        toolkit.simulate_ipc({"main", c.page, true}, R"({"id": 1, "cmd": "plugin:app|version", "args": {}})");
        // A refused message is dropped on arrival; a heard one is answered through the loop.
        EXPECT_EQ(toolkit.pump_until([&] { return window.delivered.size() > before; },
                                     std::chrono::milliseconds(c.heard ? 10000 : 50)),
                  c.heard);
    }
}

TEST(Bridge, DeliveryNeverPastesTextIntoScript) {
    // The text holds a script end tag, U+2028 and quote characters. None of them may appear
    // unescaped in the generated script.
    const std::string message = event_message("x", "</script>\u2028\"'); alert(1); ('");
    const std::string script = delivery_script(message);
    EXPECT_EQ(script.find("</script>\u2028"), std::string::npos);
    EXPECT_TRUE(script.starts_with("window.__TOLVEX_IPC__.deliver({"));
    EXPECT_EQ(script.find("\u2028"), std::string::npos);
    const auto open = script.find('(');
    // The argument between the first opening and the last closing parenthesis parses back to the
    // same message, so delivery passes it as a JSON literal.
    EXPECT_EQ(json::parse(script.substr(open + 1, script.rfind(')') - open - 1)), json::parse(message));
}

TEST(Bridge, RepairMendsOnlyLoneSurrogateEscapesInStrings) {
    struct Case {
        std::string text;
        std::string repaired;
    };
    // Only an unpaired surrogate escape inside a string is replaced; valid pairs in either case
    // are kept. An escaped backslash or escaped quote changes what counts as an escape. An
    // unterminated string is still repaired. An incomplete escape and text outside a string stay
    // as they are. Each of the three raw bytes becomes a replacement character.
    const std::vector<Case> kCases{
        {R"("\ud83d")", R"("\uFFFD")"},
        {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
        {R"("\uDBFF\uDFFF")", R"("\uDBFF\uDFFF")"},
        {R"("\udbff\u0041")", R"("\uFFFD\u0041")"},
        {R"("\ude00\ud83d")", R"("\uFFFD\uFFFD")"},
        {R"("\\ud83d")", R"("\\ud83d")"},
        {R"("a\"\udc00")", R"("a\"\uFFFD")"},
        {R"("\ud83d)", R"("\uFFFD)"},
        {R"("\ud8)", R"("\ud8)"},
        {R"(\ud83d "x")", R"(\ud83d "x")"},
        {"\"\xed\xa0\xbd\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(repair_message_text(c.text), c.repaired);
    }
}

TEST(Bridge, ARepliesValueIsSplicedInAsWritten) {
    // A valid value is spliced in as written, keeping key order and escapes. Text that is not
    // JSON, or that holds two values, becomes an error. An error text is JSON-escaped, and its
    // invalid byte is replaced.
    EXPECT_EQ(reply_message(4, std::string(R"({"b":[1,{"z":1,"a":2}],"a":"\u00e9"})")),
              R"({"id":4,"ok":true,"value":{"b":[1,{"z":1,"a":2}],"a":"\u00e9"}})");
    EXPECT_EQ(reply_message(5, std::string("{")),
              R"({"id":5,"ok":false,"error":"the command's reply is not JSON"})");
    EXPECT_EQ(reply_message(6, std::string("1 2")),
              R"({"id":6,"ok":false,"error":"the command's reply is not JSON"})");
    EXPECT_EQ(reply_message(7, Err("bad \"x\"\n\xff")),
              "{\"id\":7,\"ok\":false,\"error\":\"bad \\\"x\\\"\\n\xEF\xBF\xBD\"}");
}

TEST(Bridge, PagesOfTheOwnOriginAreLocal) {
    struct Case {
        const char* url;
        PageContext context;
    };
    // Only the own scheme with host localhost exactly counts as local. A longer host, a user-info
    // trick, another scheme or an empty URL is remote.
    static constexpr std::array<Case, 7> kCases{{
        {"tolvex://localhost/index.html", PageContext::Local},
        {"tolvex://localhost/", PageContext::Local},
        {"tolvex://localhost", PageContext::Local},
        {"tolvex://localhost.evil/", PageContext::Remote},
        {"tolvex://localhost@evil/", PageContext::Remote},
        {"https://localhost/", PageContext::Remote},
        {"", PageContext::Remote},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(page_context(c.url), c.context);
    }
}

TEST(Bridge, PagesOfAnotherToolkitsOriginAreLocalUnderItOnly) {
    constexpr std::string_view kHttpOrigin = "http://tolvex.localhost";
    struct Case {
        const char* url;
        PageContext context;
    };
    // With an http origin given, only that scheme, host and default port are local, whatever the
    // path, query or fragment; the default own-scheme origin becomes remote.
    static constexpr std::array<Case, 6> kCases{{
        {"http://tolvex.localhost/index.html", PageContext::Local},
        {"http://tolvex.localhost/?q#f", PageContext::Local},
        {"http://tolvex.localhost.evil/", PageContext::Remote},
        {"http://tolvex.localhost:8080/", PageContext::Remote},
        {"https://tolvex.localhost/", PageContext::Remote},
        {"tolvex://localhost/index.html", PageContext::Remote},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(page_context(c.url, kHttpOrigin), c.context);
    }
    EXPECT_EQ(own_page_url("/index.html", kHttpOrigin), "http://tolvex.localhost/index.html");
}

} // namespace
} // namespace tolvex::shell
