#include "protocol.h"
#include "shell/toolkit.h"

#include <array>
#include <gtest/gtest.h>

namespace tolvex::headless {
namespace {

TEST(HeadlessProtocol, InputLinesBecomeBridgeCallsOrRefusals) {
    struct Case {
        std::string line;
        bool ok;
        std::string out;
    };
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const std::vector<Case> cases = {
        {R"({"id":1,"cmd":"vpn_status","args":{}})", true, R"({"id":1,"cmd":"vpn_status","args":{}})"},
        {R"({"id":2,"cmd":"list_apps"})", true, R"({"id":2,"cmd":"list_apps","args":{}})"},
        {R"({"id":3,"facility":"plugin:app|version","args":{"x":"ё"}})", true,
         R"({"id":3,"cmd":"plugin:app|version","args":{"x":"ё"}})"},
        {R"({"id":4,"cmd":" List_apps "})", true, R"({"id":4,"cmd":" List_apps ","args":{}})"},
        {R"({ "args" : { "b" : 1, "a" : [ 2 ] }, "cmd" : "x", "id" : 5 })", true,
         R"({"id":5,"cmd":"x","args":{ "b" : 1, "a" : [ 2 ] }})"},
        {R"({"id":6,"cmd":"x","args":{"t":"cut \ud83d"}})", true,
         R"({"id":6,"cmd":"x","args":{"t":"cut \uFFFD"}})"},
        {"not json", false, R"({"id":null,"ok":false,"error":"invalid input line: expected a JSON object"})"},
        {R"([1])", false, R"({"id":null,"ok":false,"error":"invalid input line: expected a JSON object"})"},
        {R"({"id":7,"cmd":"x",)", false,
         R"({"id":7,"ok":false,"error":"invalid input line: not valid JSON"})"},
        {R"({"id":8,"cmd":"x","args":{"a":)" + deep + "}}", false,
         R"({"id":8,"ok":false,"error":"invalid input line: nested deeper than 128 levels"})"},
        {R"({"cmd":"x"})", false,
         R"({"id":null,"ok":false,"error":"input line needs a positive integer id"})"},
        {R"({"id":0,"cmd":"x"})", false,
         R"({"id":null,"ok":false,"error":"input line needs a positive integer id"})"},
        {R"({"id":-1,"cmd":"x"})", false,
         R"({"id":null,"ok":false,"error":"input line needs a positive integer id"})"},
        {R"({"id":5})", false,
         R"({"id":5,"ok":false,"error":"input line needs either \"cmd\" or a \"facility\" beginning with plugin:"})"},
        {R"({"id":6,"cmd":"a","facility":"plugin:app|version"})", false,
         R"({"id":6,"ok":false,"error":"input line needs either \"cmd\" or a \"facility\" beginning with plugin:"})"},
        {R"({"id":7,"facility":"app|version"})", false,
         R"({"id":7,"ok":false,"error":"input line needs either \"cmd\" or a \"facility\" beginning with plugin:"})"},
        {R"({"id":8,"cmd":"plugin:app|version"})", false,
         R"({"id":8,"ok":false,"error":"facility commands go under \"facility\""})"},
        {R"({"id":9,"cmd":"a","args":[]})", false,
         R"({"id":9,"ok":false,"error":"\"args\" must be an object"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 80));
        const auto call = bridge_call(c.line);
        ASSERT_EQ(call.ok(), c.ok);
        EXPECT_EQ(c.ok ? call.value() : call.error(), c.out);
    }
}

TEST(HeadlessProtocol, PowerLinesStandForTheSystemsNotifications) {
    using platform::PowerEvent;
    struct Case {
        std::string line;
        std::optional<PowerEvent> event;
        std::optional<std::string> refusal;
    };
    const std::string refused =
        R"({"id":null,"ok":false,"error":"\"power\" must be \"about_to_sleep\" or \"resumed\""})";
    const std::vector<Case> cases = {
        {R"({"power":"resumed"})", PowerEvent::Resumed, std::nullopt},
        {R"( { "power" : "about_to_sleep" } )", PowerEvent::AboutToSleep, std::nullopt},
        {R"({"power":"Resumed"})", std::nullopt, refused},
        {R"({"power":1})", std::nullopt, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto power = power_line(c.line);
        ASSERT_TRUE(power.has_value());
        ASSERT_EQ(power->ok(), c.event.has_value());
        if (c.event)
            EXPECT_EQ(power->value(), *c.event);
        else
            EXPECT_EQ(power->error(), *c.refusal);
    }
    // Calls, and lines that are not objects, are no power lines.
    for (const std::string line :
         {R"({"id":1,"cmd":"vpn_status"})", "not json", R"({"id":1,"args":{"power":"resumed"}})"})
        EXPECT_EQ(power_line(line), std::nullopt) << line;
}

TEST(HeadlessProtocol, OutputLines) {
    platform::Paths paths;
    paths.app_data = "/c/net.tolvex.vpn";
    paths.temp = "/t";
    paths.logs = "/g";
    paths.machine_temp = "/m";
    paths.local_app_data = "/l";
    paths.desktop = "/d";
    paths.exe_dir = "/e";
    EXPECT_EQ(ready_line(paths), R"({"paths":{"app_data":"/c/net.tolvex.vpn","desktop":"/d","exe_dir":"/e",)"
                                 R"("local_app_data":"/l","logs":"/g","machine_temp":"/m","temp":"/t"},)"
                                 R"("ready":true})");
    EXPECT_EQ(tray_line(true, "Tolvex — Подключён"),
              R"({"tray":{"connected":true,"tooltip":"Tolvex — Подключён"}})");
}

TEST(HeadlessProtocol, DeliveredMessagesComeBackAsWritten) {
    const std::string reply = R"({"id":3,"ok":true,"value":{"name":"ё \"q\"","a":[1,{"z":0,"b":1}]}})";
    EXPECT_EQ(delivered_message(shell::delivery_script(reply)), reply);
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
