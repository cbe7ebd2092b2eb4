#include "fixtures/temp_dir.h"
#include "shell/tray_steps.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tolvex::shell {
namespace {

const std::filesystem::path kArtifacts = std::filesystem::path(TOLVEX_TEST_BINARY_DIR) / "artifacts";

// Starts the real window with the check page on a fresh display and reads what it reported.
nlohmann::json run_probe(const testing::TempDir& home, const std::string& name,
                         const std::string& mode = "") {
    std::filesystem::create_directories(kArtifacts);
    const std::string report = (home.path() / (name + ".json")).string();
    const std::string shot = (kArtifacts / (name + ".png")).string();
    const std::string command = "env HOME='" + home.path().string() + "' XDG_DATA_HOME='" +
                                (home.path() / "data").string() + "' XDG_CONFIG_HOME='" +
                                (home.path() / "config").string() + "' TMPDIR='" + home.path().string() +
                                "' timeout 90 '" TOLVEX_RUN_WITH_DISPLAY "' '" TOLVEX_SHELL_PROBE "' " +
                                mode + " '" + report + "' '" + shot + "' > '" + report + ".log' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << testing::read_file(report + ".log");
    const std::string text = testing::read_file(report);
    return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
}

TEST(GtkWindow, ThePageTalksToTheShellThroughTheRealBridge) {
    // Window main opens frameless at 360 by 720 on the program's own page, and the page's calls
    // reach the program's handler and the facilities, with refusals carrying their texts.
    testing::TempDir home;
    const nlohmann::json first = run_probe(home, "window-main");
    ASSERT_TRUE(first.contains("page")) << first.dump(2);
    const auto& page = first["page"];
    EXPECT_EQ(page["program"],
              (nlohmann::json{{"ok", true}, {"value", {{"connecting", false}, {"running", false}}}}));
    EXPECT_EQ(page["version"], (nlohmann::json{{"ok", true}, {"value", "0.1.40"}}));
    EXPECT_EQ(page["tray"], (nlohmann::json{{"ok", true}, {"value", "main"}}));
    EXPECT_EQ(page["tooltip"]["ok"], true);
    EXPECT_EQ(
        page["refused"],
        (nlohmann::json{{"ok", false}, {"error", "Command plugin:window|maximize not allowed by ACL"}}));
    EXPECT_EQ(page["unknown"],
              (nlohmann::json{{"ok", false}, {"error", "Command no_such_command not found"}}));
    EXPECT_EQ(page["location"], "tolvex://localhost/index.html");
    EXPECT_EQ(page["size"], (nlohmann::json{{"width", 360}, {"height", 720}}));
    EXPECT_TRUE(page["storage"].is_null());

    const auto& native = first["native"];
    EXPECT_EQ(native["width"], 360);
    EXPECT_EQ(native["height"], 720);
    EXPECT_EQ(native["decorated"], false);
    EXPECT_EQ(native["resizable"], false);
    EXPECT_EQ(native["title"], "Tolvex");
    EXPECT_EQ(native["tray_embedded"], true);
    // The check page's "_blank" link was clicked: it went to the system's browser, and the
    // window stayed on its own page.
    EXPECT_EQ(native["opened"], nlohmann::json::array({"https://example.invalid/help"}));
    EXPECT_EQ(native["screenshot"], true);
    EXPECT_EQ(native["after_close"], (nlohmann::json{{"exists", true}, {"visible", false}}));
    EXPECT_TRUE(std::filesystem::is_directory(home / "data/net.tolvex.vpn"));
    EXPECT_EQ(first["bootstrap"].back(), "setup: OK");
    // The window first appears once its page has loaded, the web view and the window itself on the
    // page's own background (the check page's #0f1115), never on a blank web view's white or the
    // desktop theme's grey of an empty window, which its first frame shows where the view has not
    // drawn yet.
    EXPECT_EQ(first["mapped"], (nlohmann::json{{"after_load", true},
                                               {"background", "rgb(15,17,21)"},
                                               {"window_background", "rgb(15,17,21)"}}));

    // The profile persists: a second start finds what the first page stored.
    const nlohmann::json second = run_probe(home, "window-main-second-start");
    ASSERT_TRUE(second.contains("page"));
    EXPECT_EQ(second["page"]["storage"], "1");
}

TEST(GtkWindow, TheEmbeddedInterfaceOpensInWindowMain) {
    // The program's own embedded set (the built interface, or the check page before it is built)
    // is served by the own scheme and drawn at 360 by 720; its picture is kept as an artifact.
    testing::TempDir home;
    const nlohmann::json report = run_probe(home, "interface", "--interface");
    ASSERT_TRUE(report.contains("native")) << report.dump(2);
    EXPECT_EQ(report["native"]["width"], 360);
    EXPECT_EQ(report["native"]["height"], 720);
    EXPECT_EQ(report["native"]["screenshot"], true);
    EXPECT_TRUE(std::filesystem::is_regular_file(kArtifacts / "interface.png"));
    EXPECT_EQ(report["mapped"]["after_load"], true);
    // The interface's background, the same in the window as in the view.
    EXPECT_EQ(report["mapped"]["window_background"], report["mapped"]["background"]);
}

TEST(GtkWindow, TheAboutBoxFitsItsTitleAndOpensOverWindowMain) {
    // The window manager's frame leaves the title its room beside the buttons, and the box lies
    // in the middle of window main, or of the screen while the window is hidden.
    testing::TempDir home;
    const nlohmann::json report = run_probe(home, "about", "--about");
    ASSERT_TRUE(report.contains("about")) << report.dump(2);
    const auto centre = [](const nlohmann::json& place) {
        return std::pair<int, int>{place["x"].get<int>() + place["width"].get<int>() / 2,
                                   place["y"].get<int>() + place["height"].get<int>() / 2};
    };
    const std::pair<int, int> screen_centre{1280 / 2, 1024 / 2};
    for (const char* look : {"over_main", "main_hidden"}) {
        SCOPED_TRACE(look);
        const auto& box = report["about"][look];
        ASSERT_EQ(box["found"], true) << report.dump(2);
        EXPECT_EQ(box["title"], "About Tolvex");
        EXPECT_GE(box["box"]["frame_width"].get<int>() - box["title_width"].get<int>(), 120) << box.dump();
        const auto expected = std::string(look) == "over_main" ? centre(box["main"]) : screen_centre;
        // GTK centres the box without the window manager's frame, whose borders and title bar
        // then move its content a little right and down.
        const auto [x, y] = centre(box["box"]);
        EXPECT_NEAR(x, expected.first, 8) << box.dump();
        EXPECT_NEAR(y, expected.second, 32) << box.dump();
    }
}

TEST(GtkWindow, TheWindowFacilityAndTheTrayActOnTheRealWindow) {
    // The page's window queries answer what the window system shows; a minimised window comes
    // back with a left click on the tray icon, whose menu opens on a left press as on a right one.
    testing::TempDir home;
    const nlohmann::json report = run_probe(home, "window-tray", "--tray");
    ASSERT_TRUE(report.contains("page")) << report.dump(2);
    const auto& page = report["page"];
    EXPECT_EQ(page["inner_size"],
              (nlohmann::json{{"ok", true}, {"value", {{"width", 360}, {"height", 720}}}}));
    EXPECT_EQ(page["is_visible"], (nlohmann::json{{"ok", true}, {"value", true}}));
    EXPECT_EQ(page["tooltip"]["ok"], true);
    EXPECT_EQ(report["tooltip_on_screen"], true);
    EXPECT_EQ(page["minimize"]["ok"], true);
    EXPECT_EQ(page["is_minimized"], (nlohmann::json{{"ok", true}, {"value", true}}));
    // Minimised is still shown as far as the program is concerned.
    EXPECT_EQ(page["visible_while_minimized"], (nlohmann::json{{"ok", true}, {"value", true}}));

    const auto& tray = report["tray"];
    ASSERT_FALSE(tray.contains("error")) << tray.dump(2);
    EXPECT_FALSE(tray.contains("failed")) << tray.dump(2);
    for (const auto& step : kTraySteps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(tray[step.name], (nlohmann::json{{"menu_open", step.menu_open},
                                                   {"visible", step.visible},
                                                   {"minimized", step.minimized}}));
    }
}

} // namespace
} // namespace tolvex::shell
