#include "protocol.h"
#include "shell/toolkit.h"

#include <array>
#include <gtest/gtest.h>

namespace tolvex::headless {
namespace {

TEST(HeadlessProtocol, InputLinesBecomeBridgeCallsOrRefusals) {
    struct Case {
        const char* line;
        bool ok;
        const char* out;
    };
    static constexpr std::array cases = {
        Case{R"({"id":1,"cmd":"vpn_status","args":{}})", true, R"({"args":{},"cmd":"vpn_status","id":1})"},
        Case{R"({"id":2,"cmd":"list_apps"})", true, R"({"args":{},"cmd":"list_apps","id":2})"},
        Case{R"({"id":3,"facility":"plugin:app|version","args":{"x":"ё"}})", true,
             R"({"args":{"x":"ё"},"cmd":"plugin:app|version","id":3})"},
        Case{R"({"id":4,"cmd":" List_apps "})", true, R"({"args":{},"cmd":" List_apps ","id":4})"},
        Case{"not json", false, R"({"error":"input line is not a JSON object","id":null,"ok":false})"},
        Case{R"([1])", false, R"({"error":"input line is not a JSON object","id":null,"ok":false})"},
        Case{R"({"cmd":"x"})", false,
             R"({"error":"input line needs a positive integer id","id":null,"ok":false})"},
        Case{R"({"id":0,"cmd":"x"})", false,
             R"({"error":"input line needs a positive integer id","id":null,"ok":false})"},
        Case{R"({"id":-1,"cmd":"x"})", false,
             R"({"error":"input line needs a positive integer id","id":null,"ok":false})"},
        Case{
            R"({"id":5})", false,
            R"({"error":"input line needs either \"cmd\" or a \"facility\" beginning with plugin:","id":5,"ok":false})"},
        Case{
            R"({"id":6,"cmd":"a","facility":"plugin:app|version"})", false,
            R"({"error":"input line needs either \"cmd\" or a \"facility\" beginning with plugin:","id":6,"ok":false})"},
        Case{
            R"({"id":7,"facility":"app|version"})", false,
            R"({"error":"input line needs either \"cmd\" or a \"facility\" beginning with plugin:","id":7,"ok":false})"},
        Case{R"({"id":8,"cmd":"plugin:app|version"})", false,
             R"({"error":"facility commands go under \"facility\"","id":8,"ok":false})"},
        Case{R"({"id":9,"cmd":"a","args":[]})", false,
             R"({"error":"\"args\" must be an object","id":9,"ok":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto call = bridge_call(c.line);
        ASSERT_EQ(call.ok(), c.ok);
        EXPECT_EQ(c.ok ? call.value() : call.error(), c.out);
    }
}

TEST(HeadlessProtocol, OutputLines) {
    platform::Paths paths;
    paths.app_data = "/c/net.tolvex.vpn";
    paths.temp = "/t";
    paths.machine_temp = "/m";
    paths.local_app_data = "/l";
    paths.desktop = "/d";
    paths.exe_dir = "/e";
    EXPECT_EQ(ready_line(paths), R"({"paths":{"app_data":"/c/net.tolvex.vpn","desktop":"/d","exe_dir":"/e",)"
                                 R"("local_app_data":"/l","machine_temp":"/m","temp":"/t"},"ready":true})");
    EXPECT_EQ(tray_line(true, "Tolvex — Подключён"),
              R"({"tray":{"connected":true,"tooltip":"Tolvex — Подключён"}})");
}

TEST(HeadlessProtocol, DeliveredMessagesComeBackAsCompactLines) {
    const std::string reply = R"({"id":3,"ok":true,"value":{"name":"ё \"q\""}})";
    EXPECT_EQ(delivered_message(shell::delivery_script(reply)),
              R"({"id":3,"ok":true,"value":{"name":"ё \"q\""}})");
    EXPECT_EQ(delivered_message("alert(1);"), std::nullopt);
}

TEST(HeadlessProtocol, CommandLine) {
    struct Case {
        std::vector<const char*> argv;
        bool ok;
        std::optional<long long> seconds;
        bool quick = false;
    };
    const std::vector<Case> cases = {
        {{"d"}, true, std::nullopt},
        {{"d", "--clock", "1772694489"}, true, 1'772'694'489},
        {{"d", "--quick-waits", "--clock", "-5"}, true, -5, true},
        {{"d", "--quick-waits"}, true, std::nullopt, true},
        {{"d", "--clock"}, false, std::nullopt},
        {{"d", "--clock", "12x"}, false, std::nullopt},
        {{"d", "--other"}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.size());
        const auto options = parse_arguments(static_cast<int>(c.argv.size()), c.argv.data());
        ASSERT_EQ(options.ok(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(options->quick_waits, c.quick);
        ASSERT_EQ(options->clock.has_value(), c.seconds.has_value());
        if (c.seconds) {
            EXPECT_EQ(
                std::chrono::duration_cast<std::chrono::seconds>(options->clock->time_since_epoch()).count(),
                *c.seconds);
        }
    }
}

} // namespace
} // namespace tolvex::headless
