#include "api/domain.h"
#include "app/bootstrap_log.h"
#include "app/dispatcher.h"
#include "engine/state.h"
#include "fixtures/fake_api.h"
#include "fixtures/fake_service.h"
#include "fixtures/recording_shell.h"
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"

#include <array>
#include <future>
#include <gtest/gtest.h>

namespace tolvex {
namespace {

using namespace std::chrono_literals;

// What one call got back: "ok <json>" or "error <text>", or "none" when nothing came within the time.
struct Outcome {
    bool handled = false;
    std::string reply;
};

class Dispatcher : public ::testing::Test {
protected:
    Dispatcher() : app(deployment(), paths()) {
        app.manage(engine::SingBoxState{});
        app.manage(api::DomainState{});
        app.set_shell(tray);
        env.set("XDG_CONFIG_HOME", (dir / "config").string());
        std::filesystem::create_directories(dir / "temp");
        configure_bootstrap_log(dir / "temp");
    }
    ~Dispatcher() override { configure_bootstrap_log(std::filesystem::temp_directory_path()); }

    Deployment deployment() const {
        Deployment d = testing::loopback_deployment(api.host(), refused.host());
        d.product_site_domain = refused.host();
        return d;
    }

    platform::Paths paths() const {
        platform::Paths p;
        p.app_data = dir / "config" / "net.tolvex.vpn";
        p.temp = dir / "temp";
        p.logs = dir / "temp";
        p.machine_temp = dir / "temp";
        p.desktop = dir / "Desktop";
        return p;
    }

    // Sends one call; `args` is JSON text, or nothing for a bytes payload.
    Outcome call(const std::string& name, std::optional<std::string> args = "{}") {
        auto promise = std::make_shared<std::promise<std::string>>();
        auto future = promise->get_future();
        IpcCall ipc{name, args ? std::optional(nlohmann::json::parse(*args)) : std::nullopt, app,
                    [promise](Result<std::string> r) {
                        promise->set_value(r.ok() ? "ok " + r.value() : "error " + r.error());
                    }};
        Outcome outcome;
        outcome.handled = dispatch_command(std::move(ipc));
        // An unhandled call must not have been answered by the time dispatch returns.
        const auto wait = outcome.handled ? 20s : 0s;
        outcome.reply = future.wait_for(wait) == std::future_status::ready ? future.get() : "none";
        return outcome;
    }

    testing::RefusingPort refused;
    testing::FakeApi api;
    testing::TempDir dir;
    testing::ScopedEnv env;
    std::shared_ptr<testing::RecordingShell> tray = std::make_shared<testing::RecordingShell>();
    AppHandle app;
};

TEST_F(Dispatcher, MatchesNamesExactly) {
    for (const auto& entry : command_table()) {
        SCOPED_TRACE(std::string(entry.name));
        EXPECT_EQ(find_command(entry.name), &entry);
        EXPECT_GE(entry.name.size(), 6u);
        EXPECT_LE(entry.name.size(), 27u);
    }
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
        {"check_domain", R"({"domain":["a"]})",
         "invalid args `domain` for command `check_domain`: invalid type: sequence, expected a string"},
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
    EXPECT_TRUE(tray->tray_updates().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "config" / "autostart")) << "no task created or deleted";
    EXPECT_EQ(api::get_manual_domain(app), std::nullopt);
}

// Every name of the table is handled; an empty argument object names the first required key.
TEST_F(Dispatcher, EveryCommandIsServedAndNamesItsFirstRequiredKey) {
    // Each reply in whole, or its beginning when it ends with "…".
    const auto missing = [](std::string name, std::string key) {
        return "error invalid args `" + key + "` for command `" + name + "`: command " + name +
               " missing required key " + key;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"list_apps", "ok […"},
        {"collect_logs", "ok \"…"},
        {"get_technical_info", "ok \"Tolvex Desktop 0.1.40\\n…"},
        {"autostart_enabled", "ok false"},
        {"autostart_set", missing("autostart_set", "enable")},
        {"update_vpn_state", missing("update_vpn_state", "connected")},
        {"set_manual_domain", missing("set_manual_domain", "domain")},
        {"get_manual_domain", "ok null"},
        {"clear_manual_domain", "ok null"},
        {"check_domain", missing("check_domain", "domain")},
        {"api_login_email", missing("api_login_email", "email")},
        {"api_login_account_id", missing("api_login_account_id", "accountId")},
        {"api_register_anon", "ok {\"access_token\":…"},
        {"api_refresh", missing("api_refresh", "refreshToken")},
        {"api_logout", "ok null"},
        {"api_me", missing("api_me", "token")},
        {"api_subscription", missing("api_subscription", "token")},
        {"api_notifications", missing("api_notifications", "token")},
        {"api_notifications_unread", missing("api_notifications_unread", "token")},
        {"api_mark_notifications_read", missing("api_mark_notifications_read", "token")},
        {"api_support_report", missing("api_support_report", "token")},
        {"api_payment_link", missing("api_payment_link", "token")},
        {"open_payment_link", missing("open_payment_link", "token")},
        {"vpn_connect", missing("vpn_connect", "subscriptionUrl")},
        {"vpn_disconnect", "ok null"},
        {"vpn_status", "ok {\"running\":false,\"connecting\":false}"},
    };
    ASSERT_EQ(cases.size(), command_table().size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [name, reply] = cases[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(command_table()[i].name, name) << "table order";
        const Outcome outcome = call(name);
        EXPECT_TRUE(outcome.handled);
        const std::string_view ellipsis = "…";
        if (reply.ends_with(ellipsis)) {
            EXPECT_TRUE(outcome.reply.starts_with(reply.substr(0, reply.size() - ellipsis.size())))
                << outcome.reply;
        } else {
            EXPECT_EQ(outcome.reply, reply);
        }
    }
}

TEST_F(Dispatcher, ArgumentsAreReadInTableOrderAndOnlyTheFirstBadOneIsNamed) {
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    };
    static constexpr std::array cases = {
        Case{"vpn_connect", R"({"subscriptionUrl":"https://h/s"})",
             "invalid args `bypassRu` for command `vpn_connect`: command vpn_connect missing required key "
             "bypassRu"},
        Case{
            "vpn_connect",
            R"({"subscriptionUrl":"u","bypassRu":true,"excludedApps":[],"excludedDomains":[1],"preferredRelayHost":2})",
            "invalid args `excludedDomains` for command `vpn_connect`: invalid type: integer `1`, expected a "
            "string"},
        Case{
            "vpn_connect",
            R"({"subscriptionUrl":"u","bypassRu":true,"excludedApps":[],"excludedDomains":[],"preferredRelayHost":2})",
            "invalid args `preferredRelayHost` for command `vpn_connect`: invalid type: integer `2`, "
            "expected a string"},
        Case{"api_login_email", R"({"password":"p"})",
             "invalid args `email` for command `api_login_email`: command api_login_email missing required "
             "key email"},
        Case{"api_support_report", R"({"token":"t","message":false})",
             "invalid args `message` for command `api_support_report`: invalid type: boolean `false`, "
             "expected a string"},
        Case{"api_logout", R"({"refreshToken":null,"accessToken":5})",
             "invalid args `accessToken` for command `api_logout`: invalid type: integer `5`, expected a "
             "string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(call(c.name, c.args).reply, std::string("error ") + c.error);
    }
    auto lock = app.state<engine::SingBoxState>().lock();
    EXPECT_FALSE((*lock)->connecting()) << "no engine work started";
}

TEST_F(Dispatcher, TaskCommandsRunAtTheSameTimeAndEachGetsItsReply) {
    api.add_account({.account_id = "acc-1", .email = "a@b.test", .password = "pw"});
    const auto tokens = api.sign_in("acc-1");
    const std::string args = R"({"token":")" + tokens.access_token + R"("})";
    std::vector<std::future<std::string>> replies;
    for (int i = 0; i < 2; ++i)
        replies.push_back(std::async(std::launch::async, [&] { return call("api_me", args).reply; }));
    for (auto& reply : replies)
        EXPECT_EQ(reply.get(),
                  R"(ok {"account_id":"acc-1","is_anonymous":false,"is_active":true,"email":"a@b.test"})");
}

TEST_F(Dispatcher, TaskCommandsReplyFromTheirTask) {
    const Outcome outcome = call("check_domain", R"({"domain":" )" + refused.host() + R"( "})");
    EXPECT_TRUE(outcome.handled);
    EXPECT_EQ(outcome.reply, "ok false");
}

TEST_F(Dispatcher, InlineCommandsReplyAtOnce) {
    EXPECT_EQ(call("update_vpn_state", R"({"connected":true,"extra":1})").reply, "ok null");
    EXPECT_EQ(tray->tray_updates(), std::vector<bool>{true});

    EXPECT_EQ(call("get_manual_domain").reply, "ok null");
    EXPECT_EQ(call("set_manual_domain", R"({"domain":"  my.host \n"})").reply, "ok null");
    EXPECT_EQ(call("get_manual_domain", std::nullopt).reply, "ok \"my.host\"");
    // A text that is no host is refused with the user's text, and the host stays.
    EXPECT_EQ(call("set_manual_domain", R"({"domain":"my%2fhost"})").reply,
              "error " + std::string(api::kNotAHost));
    EXPECT_EQ(call("get_manual_domain").reply, "ok \"my.host\"");
    EXPECT_EQ(call("clear_manual_domain").reply, "ok null");
    EXPECT_EQ(call("get_manual_domain").reply, "ok null");

    EXPECT_EQ(call("autostart_enabled", R"({"ignored":[1]})").reply, "ok false");
    EXPECT_EQ(call("autostart_set", R"({"enable":true})").reply, "ok null");
    EXPECT_EQ(call("autostart_enabled").reply, "ok true");
    EXPECT_EQ(call("autostart_set", R"({"enable":false})").reply, "ok null");
    EXPECT_EQ(call("autostart_enabled").reply, "ok false");

    EXPECT_EQ(call("list_apps", R"({"x":1})").reply.substr(0, 4), "ok [");

    std::filesystem::remove(dir / "temp" / "tolvex-bootstrap.log");
    const std::string info = call("get_technical_info").reply;
    EXPECT_EQ(info, "ok \"Tolvex Desktop 0.1.40\\nПлатформа: Linux\"");

    const Outcome archive = call("collect_logs");
    ASSERT_TRUE(archive.reply.starts_with("ok \"")) << archive.reply;
    EXPECT_NE(archive.reply.find("/Desktop/Vimlar/"), std::string::npos);
}

} // namespace
} // namespace tolvex
