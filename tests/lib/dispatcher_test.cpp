/*
 * Drives dispatch_command through an AppHandle built on a temporary directory. The config home,
 * temp folder and desktop are redirected there, and the tray is replaced by a recorder. Each test
 * sends calls through the fixture's call helper, which turns the reply callback into a string. It
 * then checks the reply and the side effects: tray updates, the autostart entry and the stored
 * manual domain.
 */
#include "domain.h"
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"
#include "lib/bootstrap_log.h"
#include "lib/dispatcher.h"

#include <array>
#include <future>
#include <gtest/gtest.h>

namespace tolvex {
namespace {

using namespace std::chrono_literals;

// What one call got back: "ok <json>" or "error <text>", or "none" when nothing came within the time.
struct Outcome {
    // Whether dispatch_command took the call; false means the name matched no command.
    bool handled = false;
    std::string reply;
};

class TrayRecorder final : public ShellPort {
public:
    void emit(const std::string&, const std::string&) override {}
    // Records each connected flag, so a test can check how often the tray was updated and with
    // what.
    void update_tray(bool connected) override { updates.push_back(connected); }
    std::vector<bool> updates;
};

class Dispatcher : public ::testing::Test {
protected:
    // app is initialised from paths(), which reads dir, so dir must stay declared before app. tray
    // must also exist before set_shell is called.
    Dispatcher() : app(Deployment{}, paths()) {
        app.manage(DomainState{});
        app.set_shell(tray);
        env.set("XDG_CONFIG_HOME", (dir / "config").string());
        std::filesystem::create_directories(dir / "temp");
        configure_bootstrap_log(dir / "temp");
    }
    // Points the bootstrap log back at the system temp directory, so later tests stop logging into
    // this fixture's directory.
    ~Dispatcher() override { configure_bootstrap_log(std::filesystem::temp_directory_path()); }

    platform::Paths paths() const {
        platform::Paths p;
        p.app_data = dir / "config" / "net.tolvex.vpn";
        p.temp = dir / "temp";
        p.machine_temp = dir / "temp";
        p.desktop = dir / "Desktop";
        return p;
    }

    // Sends one call; `args` is JSON text, or nothing for a bytes payload.
    Outcome call(const std::string& name, std::optional<std::string> args = "{}") {
        // The promise is shared with the callback, so a reply that arrives after the 5 s wait
        // still fills a live promise.
        auto promise = std::make_shared<std::promise<std::string>>();
        auto future = promise->get_future();
        // JSON args text is parsed here, so malformed text throws in the test instead of reaching
        // the dispatcher. nullopt stands for a bytes payload.
        IpcCall ipc{name, args ? std::optional(nlohmann::json::parse(*args)) : std::nullopt, app,
                    [promise](Result<std::string> r) {
                        promise->set_value(r.ok() ? "ok " + r.value() : "error " + r.error());
                    }};
        Outcome outcome;
        outcome.handled = dispatch_command(std::move(ipc));
        // A call that does not reply within 5 s is recorded as none instead of blocking the test.
        outcome.reply = future.wait_for(5s) == std::future_status::ready ? future.get() : "none";
        return outcome;
    }

    testing::TempDir dir;
    testing::ScopedEnv env;
    std::shared_ptr<TrayRecorder> tray = std::make_shared<TrayRecorder>();
    AppHandle app;
};

TEST_F(Dispatcher, MatchesNamesExactly) {
    for (const auto& entry : command_table()) {
        SCOPED_TRACE(std::string(entry.name));
        EXPECT_EQ(find_command(entry.name), &entry);
        // Each table name is 6 to 27 bytes long and finds its own entry by address.
        EXPECT_GE(entry.name.size(), 6u);
        EXPECT_LE(entry.name.size(), 27u);
    }
    // Near misses that differ by case, blanks, a shorter or longer spelling, or a newline must all
    // fail the exact match.
    static constexpr std::array unknown = {
        "LIST_APPS", "List_apps", " list_apps",         "list_apps ",  "list_app", "list_appss",
        "list",      "",          "plugin:app|version", "list_apps\n", "vpn",
    };
    for (const char* name : unknown) {
        SCOPED_TRACE(::testing::PrintToString(name));
        EXPECT_EQ(find_command(name), nullptr);
        const Outcome outcome = call(name);
        EXPECT_FALSE(outcome.handled);
        EXPECT_EQ(outcome.reply, "none") << "an unknown name is answered by the shell, not here";
    }
}

TEST_F(Dispatcher, RejectsMissingAndMistypedArgumentsBeforeTheBody) {
    struct Case {
        const char* name;
        std::optional<std::string> args;
        const char* error;
    };
    // Each error names the key and the command, then the reason. A bytes payload counts as a
    // missing value.
    const std::vector<Case> cases = {
        {"autostart_set", "{}",
         "invalid args `enable` for command `autostart_set`: command autostart_set missing required key "
         "enable"},
        {"autostart_set", R"({"enable":"true"})",
         "invalid args `enable` for command `autostart_set`: invalid type: string \"true\", expected a "
         "boolean"},
        {"update_vpn_state", R"({"connected":1})",
         "invalid args `connected` for command `update_vpn_state`: invalid type: integer `1`, expected a "
         "boolean"},
        {"set_manual_domain", R"({"domain":null})",
         "invalid args `domain` for command `set_manual_domain`: invalid type: null, expected a string"},
        {"set_manual_domain", std::nullopt,
         "invalid args `domain` for command `set_manual_domain`: command set_manual_domain expected a value "
         "for key "
         "domain but the IPC call used a bytes payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + c.args.value_or("bytes"));
        const Outcome outcome = call(c.name, c.args);
        EXPECT_TRUE(outcome.handled);
        EXPECT_EQ(outcome.reply, std::string("error ") + c.error);
    }
    // No body ran: there was no tray update, no autostart entry under the redirected config home,
    // and no stored domain.
    EXPECT_TRUE(tray->updates.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "config" / "autostart")) << "no task created or deleted";
    EXPECT_EQ(get_manual_domain(app), std::nullopt);
}

TEST_F(Dispatcher, InlineCommandsReplyAtOnce) {
    EXPECT_EQ(call("update_vpn_state", R"({"connected":true,"extra":1})").reply, "ok null");
    EXPECT_EQ(tray->updates, std::vector<bool>{true});

    EXPECT_EQ(call("get_manual_domain").reply, "ok null");
    // The stored domain is trimmed, so the next get returns my.host without the blanks or newline.
    // A bytes payload is accepted by a command that reads no arguments.
    EXPECT_EQ(call("set_manual_domain", R"({"domain":"  my.host \n"})").reply, "ok null");
    EXPECT_EQ(call("get_manual_domain", std::nullopt).reply, "ok \"my.host\"");
    EXPECT_EQ(call("clear_manual_domain").reply, "ok null");
    EXPECT_EQ(call("get_manual_domain").reply, "ok null");

    EXPECT_EQ(call("autostart_enabled", R"({"ignored":[1]})").reply, "ok false");
    EXPECT_EQ(call("autostart_set", R"({"enable":true})").reply, "ok null");
    EXPECT_EQ(call("autostart_enabled").reply, "ok true");
    EXPECT_EQ(call("autostart_set", R"({"enable":false})").reply, "ok null");
    EXPECT_EQ(call("autostart_enabled").reply, "ok false");

    EXPECT_EQ(call("list_apps", R"({"x":1})").reply.substr(0, 4), "ok [");

    // With the bootstrap log removed, the expected reply is exactly the two lines below.
    std::filesystem::remove(dir / "temp" / "tolvex-bootstrap.log");
    const std::string info = call("get_technical_info").reply;
    EXPECT_EQ(info, "ok \"Tolvex Desktop 0.1.40\\nПлатформа: Linux\"");

    const Outcome archive = call("collect_logs");
    ASSERT_TRUE(archive.reply.starts_with("ok \"")) << archive.reply;
    // The archive path lies under the fixture's desktop folder from paths().
    EXPECT_NE(archive.reply.find("/Desktop/Vimlar/"), std::string::npos);
}

} // namespace
} // namespace tolvex
