#pragma once
// The restore scenario of the headless driver, run against the fake service on loopback: on
// Linux by the test tier, on Windows under Wine with the driver and the stand-in engine built for
// Windows (wine_driver_test.cpp).

#include "driver.h"
#include "fixtures/fake_api.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::testing {

// What the scenario needs of the system the driver runs on.
struct DriverSystem {
    std::function<Launch(std::vector<std::string> args)> launch;
    std::filesystem::path app_data;       // the program's application data folder
    std::function<bool()> engine_running; // an engine of this driver runs (neither ended nor a zombie)
    // Ends the driver by the end of its input and gives its exit code; the process's own by default.
    std::function<std::optional<int>(HeadlessDriver&)> end = [](HeadlessDriver& driver) {
        driver.close_input();
        return driver.wait_exit();
    };
};

inline bool is_event(const nlohmann::json& line, const std::string& name) {
    return line.contains("event") && line["event"] == name;
}

// The account the service tests sign in with: an e-mail login and a subscription of two links.
inline void add_user(FakeApi& api) {
    api.add_account({.account_id = "acc-1",
                     .email = "user@tolvex.test",
                     .password = "secret",
                     .subscription_text = "vless://uuid-1@127.0.0.1:443?security=tls&type=tcp#One\n"
                                          "vless://uuid-2@127.0.0.2:443?security=tls&type=tcp#Two\n"});
}

inline bool tray_shows(const nlohmann::json& line, bool connected) {
    return line.contains("tray") && line["tray"]["connected"] == connected;
}

// The engine's configuration carries the user's choices: the second server, no Russian bypass,
// the excluded application.
inline void expect_users_choices(const std::string& config_text) {
    const auto config = nlohmann::json::parse(config_text, nullptr, false);
    ASSERT_TRUE(config.is_object()) << config_text;
    std::string server;
    for (const auto& outbound : config["outbounds"])
        if (outbound.value("tag", "") == "proxy")
            server = outbound.value("server", "");
    EXPECT_EQ(server, "127.0.0.2") << "the server the user chose";
    bool app_excluded = false;
    for (const auto& rule : config["route"]["rules"]) {
        app_excluded =
            app_excluded || rule.value("process_name", nlohmann::json()) == nlohmann::json{"torrent.exe"};
        EXPECT_NE(rule.value("domain_suffix", nlohmann::json()), (nlohmann::json{".ru", ".xn--p1ai"}))
            << "the bypass is off";
    }
    EXPECT_TRUE(app_excluded);
}

// Waits for the outcome of an automatic reconnect among the lines after the first `from` ones:
// "vpn-reconnected-after-sleep" or "vpn-reset-after-sleep".
inline std::optional<nlohmann::json> reconnect_outcome(HeadlessDriver& driver, std::size_t from) {
    return driver.wait_for(
        [](const nlohmann::json& l) {
            return is_event(l, "vpn-reconnected-after-sleep") || is_event(l, "vpn-reset-after-sleep");
        },
        60s, from);
}

// Both automatic reconnects make the connection the user made, never another one: a user who
// chose a server, turned the bypass off and excluded an application quits while connected; the
// exit writes the restore record and stops the engine, the next start consumes the record and
// brings back the same tunnel, and so does the reconnect after a sleep. Signs in to the fake
// service at the test build's primary API host.
inline void reconnects_make_the_users_connection(const DriverSystem& system) {
    using nlohmann::json;
    FakeApi api;
    add_user(api);
    PortForward primary(47301, api.service().port());             // the test build's primary API host
    LoopbackListener network(47306, [](int fd) { ::close(fd); }); // the reconnect's network probe
    const auto config = system.app_data / "config.json";

    std::string url;
    std::string users_config; // the engine's configuration of the user's own connect
    {
        HeadlessDriver driver(system.launch({"--quick-waits"}));
        ASSERT_TRUE(driver.wait_for([](const json& l) { return l.contains("ready"); }))
            << driver.standard_error();

        const json login =
            driver.call(1, "api_login_email", {{"email", "user@tolvex.test"}, {"password", "secret"}});
        ASSERT_EQ(login.value("ok", false), true) << login.dump();
        const std::string token = login["value"]["access_token"];
        const json subscription = driver.call(2, "api_subscription", {{"token", token}});
        ASSERT_EQ(subscription.value("ok", false), true) << subscription.dump();
        url = subscription["value"]["subscription_url"];

        const json connected = driver.call(3, "vpn_connect",
                                           {{"subscriptionUrl", url},
                                            {"bypassRu", false},
                                            {"excludedApps", {"torrent.exe"}},
                                            {"excludedDomains", {"bank.example", "gov.example"}},
                                            {"preferredRelayHost", "127.0.0.2"}});
        ASSERT_EQ(connected, (json{{"id", 3}, {"ok", true}, {"value", nullptr}})) << driver.standard_error();
        EXPECT_TRUE(driver.wait_for([](const json& l) { return tray_shows(l, true); }));
        EXPECT_EQ(driver.call(4, "vpn_status")["value"],
                  json::parse(R"({"running":true,"connecting":false})"));
        EXPECT_TRUE(system.engine_running());
        users_config = read_file(config);
        expect_users_choices(users_config);

        EXPECT_EQ(system.end(driver), 0);
    }
    const std::string record = R"({"bypass_ru":false,"excluded_apps":["torrent.exe"],)"
                               R"("excluded_domains":["bank.example","gov.example"],)"
                               R"("preferred_relay_host":"127.0.0.2","url":")" +
                               url + R"("})";
    EXPECT_EQ(read_file(system.app_data / "vpn_restore"), record);
    EXPECT_FALSE(system.engine_running()) << "the exit stopped the engine";
    // Each reconnect below must write the configuration again.
    std::filesystem::remove(config);

    {
        HeadlessDriver driver(system.launch({"--quick-waits"}));
        ASSERT_TRUE(driver.wait_for([](const json& l) { return l.contains("ready"); }))
            << driver.standard_error();
        EXPECT_FALSE(std::filesystem::exists(system.app_data / "vpn_restore")) << "consumed at start-up";
        EXPECT_TRUE(
            driver.wait_for([](const json& l) { return is_event(l, "vpn-reconnecting-after-sleep"); }));
        const auto restored = reconnect_outcome(driver, 0);
        ASSERT_TRUE(restored) << driver.standard_error();
        EXPECT_EQ((*restored)["event"], "vpn-reconnected-after-sleep") << driver.standard_error();
        EXPECT_EQ((*restored)["payload"], nullptr);
        EXPECT_TRUE(driver.wait_for([](const json& l) { return tray_shows(l, true); }));
        EXPECT_EQ(driver.call(1, "vpn_status")["value"],
                  json::parse(R"({"running":true,"connecting":false})"));
        EXPECT_TRUE(system.engine_running());
        EXPECT_EQ(read_file(config), users_config) << "the restore made the user's connection";

        // The computer sleeps and wakes: the hook stops the engine and the worker reconnects.
        std::filesystem::remove(config);
        const std::size_t before_sleep = driver.lines().size();
        driver.send({{"power", "about_to_sleep"}});
        driver.send({{"power", "resumed"}});
        EXPECT_TRUE(driver.wait_for([](const json& l) { return tray_shows(l, false); }, 30s, before_sleep));
        EXPECT_TRUE(driver.wait_for([](const json& l) { return is_event(l, "vpn-reconnecting-after-sleep"); },
                                    30s, before_sleep));
        const auto resumed = reconnect_outcome(driver, before_sleep);
        ASSERT_TRUE(resumed) << driver.standard_error();
        EXPECT_EQ((*resumed)["event"], "vpn-reconnected-after-sleep") << driver.standard_error();
        EXPECT_EQ(driver.call(2, "vpn_status")["value"],
                  json::parse(R"({"running":true,"connecting":false})"));
        EXPECT_TRUE(system.engine_running());
        EXPECT_EQ(read_file(config), users_config) << "the reconnect after sleep made the user's connection";

        EXPECT_EQ(system.end(driver), 0);
    }
    // The user's connection is remembered again, as the reconnects recorded it.
    EXPECT_EQ(read_file(system.app_data / "vpn_restore"), record);
    EXPECT_FALSE(system.engine_running());
}

} // namespace tolvex::testing
