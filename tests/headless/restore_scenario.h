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

// The account the service tests sign in with: an e-mail login and a subscription of one link.
inline void add_user(FakeApi& api) {
    api.add_account({.account_id = "acc-1",
                     .email = "user@tolvex.test",
                     .password = "secret",
                     .subscription_text = "vless://uuid-1@127.0.0.1:443?security=tls&type=tcp#One\n"});
}

inline bool tray_shows(const nlohmann::json& line, bool connected) {
    return line.contains("tray") && line["tray"]["connected"] == connected;
}

// A user who quits while connected finds the tunnel back at the next start: the exit writes the
// restore record and stops the engine, the next start consumes the record and reconnects. Signs
// in to the fake service at the test build's primary API host.
inline void connected_exit_restores_the_tunnel(const DriverSystem& system) {
    using nlohmann::json;
    FakeApi api;
    add_user(api);
    PortForward primary(47301, api.service().port());             // the test build's primary API host
    LoopbackListener network(47306, [](int fd) { ::close(fd); }); // the reconnect's network probe

    std::string url;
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
                                            {"excludedApps", json::array()},
                                            {"excludedDomains", {"bank.example", "gov.example"}},
                                            {"preferredRelayHost", nullptr}});
        ASSERT_EQ(connected, (json{{"id", 3}, {"ok", true}, {"value", nullptr}})) << driver.standard_error();
        EXPECT_TRUE(driver.wait_for([](const json& l) { return tray_shows(l, true); }));
        EXPECT_EQ(driver.call(4, "vpn_status")["value"],
                  json::parse(R"({"running":true,"connecting":false})"));
        EXPECT_TRUE(system.engine_running());

        EXPECT_EQ(system.end(driver), 0);
    }
    EXPECT_EQ(read_file(system.app_data / "vpn_restore"),
              R"({"excluded_domains":["bank.example","gov.example"],"url":")" + url + R"("})");
    EXPECT_FALSE(system.engine_running()) << "the exit stopped the engine";

    {
        HeadlessDriver driver(system.launch({"--quick-waits"}));
        ASSERT_TRUE(driver.wait_for([](const json& l) { return l.contains("ready"); }))
            << driver.standard_error();
        EXPECT_FALSE(std::filesystem::exists(system.app_data / "vpn_restore")) << "consumed at start-up";
        EXPECT_TRUE(
            driver.wait_for([](const json& l) { return is_event(l, "vpn-reconnecting-after-sleep"); }));
        const auto restored = driver.wait_for(
            [](const json& l) {
                return is_event(l, "vpn-reconnected-after-sleep") || is_event(l, "vpn-reset-after-sleep");
            },
            60s);
        ASSERT_TRUE(restored) << driver.standard_error();
        EXPECT_EQ((*restored)["event"], "vpn-reconnected-after-sleep") << driver.standard_error();
        EXPECT_EQ((*restored)["payload"], nullptr);
        EXPECT_TRUE(driver.wait_for([](const json& l) { return tray_shows(l, true); }));
        EXPECT_EQ(driver.call(1, "vpn_status")["value"],
                  json::parse(R"({"running":true,"connecting":false})"));
        EXPECT_TRUE(system.engine_running());

        EXPECT_EQ(system.end(driver), 0);
    }
    // The restored connection is remembered again, as the restore recorded it.
    EXPECT_EQ(read_file(system.app_data / "vpn_restore"),
              R"({"excluded_domains":["bank.example","gov.example"],"url":")" + url + R"("})");
    EXPECT_FALSE(system.engine_running());
}

} // namespace tolvex::testing
