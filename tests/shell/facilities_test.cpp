/*
 * Drives the facilities a page reaches through commands, on a shell backed by a headless toolkit:
 * each call names a plugin command with JSON arguments, and its reply is compared whole, without
 * its id. The fixture joins gtest's Test with testing::HeadlessShell and uses its call, delivered,
 * toolkit, context and main_window members. Helpers build ok and failure replies, turn bytes into
 * JSON arrays and collect the page events delivered since the last look. The tests cover windows,
 * the app, page events, pictures by resource id, trays, menus, paths and notifications, checking
 * both the replies and what the headless toolkit records.
 */
#include "app/tray.h"
#include "shell/generated.h"
#include "shell/headless_shell.h"
#include "shell/image.h"

#include <gtest/gtest.h>

namespace tolvex::shell {
namespace {

using nlohmann::json;

// One call and its whole reply without the id: {"ok": true, "value": ...} or {"ok": false, "error": ...}.
struct Case {
    // The full command name in plugin:name|command form, the same spelling the permission keys
    // use.
    std::string cmd;
    json args;
    json reply;
};

// Called without a value it gives a null value, the reply of every command that returns nothing.
json ok(json value = nullptr) {
    return {{"ok", true}, {"value", std::move(value)}};
}
json fails(const std::string& error) {
    return {{"ok", false}, {"error", error}};
}

// Each byte goes through unsigned char, so bytes above 127 become 128 to 255 instead of negative
// numbers, matching the u8 the image commands expect.
json bytes_of(std::string_view data) {
    json out = json::array();
    for (const char c : data)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

class FacilitiesTest : public ::testing::Test, public testing::HeadlessShell {
protected:
    // The tray handlers go onto the shell before any test runs, so tray clicks and menu choices
    // reach the application's handling as well as the page's.
    FacilitiesTest() : HeadlessShell(nullptr, test_paths()) { shell->set_tray_handlers(tray_handlers()); }

    // Fixed folders make the path replies predictable: resolve_directory answers with these
    // strings joined to any extra path.
    static platform::Paths test_paths() {
        platform::Paths paths;
        paths.temp = "/tmp/tolvex-test";
        paths.app_data = "/home/user/.config/net.tolvex.vpn";
        return paths;
    }

    // Runs the calls in order; each answers exactly its expected reply.
    void expect_replies(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.cmd + " " + c.args.dump());
            json reply = call(c.cmd, c.args);
            // A null reply means the call was never answered; only then is the id removed so the
            // rest compares as a whole.
            ASSERT_FALSE(reply.is_null()) << "no reply";
            reply.erase("id");
            EXPECT_EQ(reply, c.reply);
        }
    }

    // The events delivered to window main since the last look, as {event, payload}.
    std::vector<json> events() {
        std::vector<json> out;
        const auto all = delivered();
        // seen_ counts the deliveries earlier calls already looked at, so each call returns only
        // new ones; entries without an event key are skipped yet still counted.
        for (std::size_t i = seen_; i < all.size(); ++i)
            if (all[i].contains("event"))
                out.push_back(all[i]);
        seen_ = all.size();
        return out;
    }

    // A failure is reported but not fatal; reply["value"] is then null, so the step that uses it
    // fails as well.
    json value_of(const std::string& cmd, json args = json::object()) {
        json reply = call(cmd, std::move(args));
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        return reply["value"];
    }

    std::size_t seen_ = 0;
};

TEST_F(FacilitiesTest, EveryAllowedKeyReachesItsFacility) {
    // The process keys end the loop and the update keys are the updater's; every other key of the
    // permission set answers a call without arguments, and never with "not found".
    ASSERT_TRUE(build_tray(*shell).ok());
    std::size_t asked = 0;
    for (const auto& [key, entries] : context.permissions.allowed) {
        // Process keys would end the loop and update keys belong to the updater; 120 allowed keys
        // minus these leaves the 114 asked below.
        if (key.starts_with("plugin:process|") || key.starts_with("plugin:updater|"))
            continue;
        SCOPED_TRACE(key);
        const json reply = call(key);
        ASSERT_FALSE(reply.is_null()) << "no reply";
        // Any reply counts, even a failure about missing arguments; only a not found error,
        // meaning no facility took the key, fails the test.
        EXPECT_NE(reply.value("error", ""), "Command " + key + " not found");
        ++asked;
    }
    EXPECT_EQ(asked, 114u);
}

TEST_F(FacilitiesTest, WindowQueriesAnswerWhatTheWindowShows) {
    // The headless toolkit's only monitor; its work area is 40 pixels shorter than the screen.
    const json monitor = {
        {"name", "headless"},
        {"position", {{"x", 0}, {"y", 0}}},
        {"size", {{"width", 1920}, {"height", 1080}}},
        {"workArea", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1040}}}}},
        {"scaleFactor", 1.0}};
    const json main = {{"label", "main"}};
    // Worked centring: 360 by 720 on the 1920 by 1080 monitor gives x = (1920 - 360) / 2 = 780 and
    // y = (1080 - 720) / 2 = 180, against the full screen and not the 1040 high work area.
    // outer_size without a label answers for main. The monitor covers x from 0 to 1919, so the
    // point at 1920 has no monitor and answers null.
    expect_replies({
        {"plugin:window|inner_size", main, ok({{"width", 360}, {"height", 720}})},
        {"plugin:window|outer_size", json::object(), ok({{"width", 360}, {"height", 720}})},
        // Window main opens centred on the one monitor.
        {"plugin:window|inner_position", main, ok({{"x", 780}, {"y", 180}})},
        {"plugin:window|outer_position", main, ok({{"x", 780}, {"y", 180}})},
        {"plugin:window|scale_factor", main, ok(1.0)},
        {"plugin:window|is_visible", main, ok(true)},
        {"plugin:window|is_minimized", main, ok(false)},
        {"plugin:window|is_maximized", main, ok(false)},
        {"plugin:window|is_fullscreen", main, ok(false)},
        {"plugin:window|is_focused", main, ok(true)},
        {"plugin:window|is_always_on_top", main, ok(false)},
        {"plugin:window|is_enabled", main, ok(true)},
        {"plugin:window|is_decorated", main, ok(false)},
        {"plugin:window|is_resizable", main, ok(false)},
        {"plugin:window|is_maximizable", main, ok(true)},
        {"plugin:window|is_minimizable", main, ok(true)},
        {"plugin:window|is_closable", main, ok(true)},
        {"plugin:window|title", main, ok("Tolvex")},
        {"plugin:window|theme", main, ok("light")},
        {"plugin:window|get_all_windows", json::object(), ok({"main"})},
        {"plugin:window|available_monitors", json::object(), ok({monitor})},
        {"plugin:window|primary_monitor", json::object(), ok(monitor)},
        {"plugin:window|current_monitor", main, ok(monitor)},
        {"plugin:window|monitor_from_point", {{"x", 1919}, {"y", 0}}, ok(monitor)},
        {"plugin:window|monitor_from_point", {{"x", 1920}, {"y", 0}}, ok(nullptr)},
        {"plugin:window|monitor_from_point",
         {{"x", "1"}, {"y", 0}},
         fails(
             "invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", expected i64")},
        {"plugin:window|cursor_position", json::object(), ok({{"x", 100}, {"y", 100}})},
        {"plugin:window|inner_size", {{"label", "other"}}, fails("window not found")},
        {"plugin:window|is_visible",
         {{"label", 1}},
         fails(
             "invalid args `label` for command `is_visible`: invalid type: integer `1`, expected a string")},
        {"plugin:webview|get_all_webviews", json::object(),
         ok({{{"label", "main"}, {"windowLabel", "main"}}})},
        {"plugin:webview|webview_position", main, ok({{"x", 0}, {"y", 0}})},
        {"plugin:webview|webview_size", main, ok({{"width", 360}, {"height", 720}})},
        {"plugin:webview|internal_toggle_devtools", main,
         fails("the developer tools are not part of this program")},
    });
}

TEST_F(FacilitiesTest, WindowOperationsChangeTheWindow) {
    const json main = {{"label", "main"}};
    // Each query reads the state the operation before it left, so the order of the cases matters:
    // minimizing keeps the window visible and set_focus undoes the minimizing.
    expect_replies({
        {"plugin:window|minimize", main, ok()},
        {"plugin:window|is_minimized", main, ok(true)},
        {"plugin:window|is_visible", main, ok(true)},
        {"plugin:window|set_focus", main, ok()},
        {"plugin:window|is_minimized", main, ok(false)},
        // A fixed window stays as it is on the double click of its drag region.
        {"plugin:window|internal_toggle_maximize", main, ok()},
        {"plugin:window|is_maximized", main, ok(false)},
        {"plugin:window|set_always_on_top", {{"label", "main"}, {"value", true}}, ok()},
        {"plugin:window|is_always_on_top", main, ok(true)},
        {"plugin:window|set_always_on_top", main,
         fails("invalid args `value` for command `set_always_on_top`: command set_always_on_top missing "
               "required key "
               "value")},
        {"plugin:window|start_dragging", main, ok()},
        // Closing only hides: the program lives on in the tray.
        {"plugin:window|close", main, ok()},
        {"plugin:window|is_visible", main, ok(false)},
        {"plugin:window|show", main, ok()},
        {"plugin:window|is_visible", main, ok(true)},
        {"plugin:window|hide", main, ok()},
        {"plugin:window|is_visible", main, ok(false)},
    });
    // After close and hide the window still exists in the toolkit; only its visibility changed.
    EXPECT_TRUE(toolkit.has_window("main"));
    // The headless window counts start_dragging calls, and one call was made.
    EXPECT_EQ(main_window().drags, 1);
}

TEST_F(FacilitiesTest, AppQueriesAndApplicationEvents) {
    // Version, name and identifier come from the compiled-in configuration and bundle_type is
    // null; listener calls for events Linux lacks fail with a message naming the platform that has
    // them.
    expect_replies({
        {"plugin:app|version", json::object(), ok("0.1.40")},
        {"plugin:app|shell_version", json::object(), ok("0.1.40")},
        {"plugin:app|name", json::object(), ok("Tolvex")},
        {"plugin:app|identifier", json::object(), ok("net.tolvex.vpn")},
        {"plugin:app|bundle_type", json::object(), ok(nullptr)},
        {"plugin:app|register_listener",
         {{"event", "back-button"}, {"handler", 4}},
         fails("the back-button event is not supported on Linux: it exists on Android only")},
        {"plugin:app|remove_listener",
         {{"event", "resume"}, {"channelId", 4}},
         fails("the application has no event `resume`")},
    });
}

TEST_F(FacilitiesTest, ThePagesEventsTravelTheEventChannel) {
    // Events with no target and events aimed at main go to the page; listen answers ids that count
    // up from 1, so the second listener gets 2.
    expect_replies({
        {"plugin:event|emit", {{"event", "tolvex:ping"}, {"payload", {{"n", 1}}}}, ok()},
        {"plugin:event|emit_to", {{"target", "main"}, {"event", "to-main"}}, ok()},
        {"plugin:event|emit_to",
         {{"target", {{"kind", "WebviewWindow"}, {"label", "main"}}}, {"event", "x"}},
         ok()},
        // The native side hears no page event, and an unknown window gets nothing.
        {"plugin:event|emit_to", {{"target", {{"kind", "App"}}}, {"event", "none"}}, ok()},
        {"plugin:event|emit_to", {{"target", "other"}, {"event", "none"}}, ok()},
        {"plugin:event|emit_to",
         {{"target", {{"kind", "Nowhere"}}}, {"event", "x"}},
         fails("invalid args `target` for command `emit_to`: unknown target kind `Nowhere`")},
        {"plugin:event|emit",
         {{"event", "a b"}},
         fails("invalid args `event` for command `emit`: an event name holds only letters, digits, `-`, `/`, "
               "`:` and "
               "`_`")},
        {"plugin:event|listen", {{"event", "tolvex:ping"}, {"handler", 9}}, ok(1)},
        {"plugin:event|listen", {{"event", "tolvex:ping"}, {"handler", 10}}, ok(2)},
        {"plugin:event|unlisten", {{"event", "tolvex:ping"}, {"eventId", 1}}, ok()},
    });
    // Only the three events aimed at main arrive, in the order sent, and one sent without a
    // payload arrives with a null payload; the App target, the unknown window and the refused
    // calls deliver nothing.
    const std::vector<json> expected{{{"event", "tolvex:ping"}, {"payload", {{"n", 1}}}},
                                     {{"event", "to-main"}, {"payload", nullptr}},
                                     {{"event", "x"}, {"payload", nullptr}}};
    EXPECT_EQ(events(), expected);
}

TEST_F(FacilitiesTest, PicturesAreResourcesByNumber) {
    // The tray icon decoded directly gives the reference pixels for the rgba reply.
    const std::string png(generated::tray_icon_connected_png());
    const Image decoded = decode_png(png).value();
    // from_bytes answers an unsigned resource id; the next picture made gets that id plus one, as
    // the new case below checks.
    const json rid = value_of("plugin:image|from_bytes", {{"bytes", bytes_of(png)}});
    ASSERT_TRUE(rid.is_number_unsigned());
    // A 1 by 1 picture needs 1 x 1 x 4 = 4 bytes of RGBA, so three bytes fail with a message
    // giving both counts. Once resources|close has run the id names no picture, and closing it
    // again fails too.
    expect_replies({
        {"plugin:image|size", {{"rid", rid}}, ok({{"width", 32}, {"height", 32}})},
        {"plugin:image|rgba", {{"rid", rid}}, ok(bytes_of(decoded.rgba))},
        {"plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}, ok(rid.get<int>() + 1)},
        {"plugin:image|new",
         {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
         fails("the picture needs 4 bytes of RGBA pixels, not 3")},
        {"plugin:image|from_bytes", {{"bytes", {1, 2, 3}}}, fails("the picture is not a PNG file")},
        {"plugin:image|from_bytes",
         {{"bytes", {1, 256}}},
         fails("invalid args `bytes` for command `from_bytes`: invalid type: integer `256`, expected u8")},
        // Only the program's own files: a path outside them finds the interface's page, no file
        // of the disk.
        {"plugin:image|from_path", {{"path", "/etc/passwd"}}, fails("the picture is not a PNG file")},
        {"plugin:image|from_path", {{"path", "assets/probe.css"}}, fails("the picture is not a PNG file")},
        {"plugin:resources|close", {{"rid", rid}}, ok()},
        {"plugin:image|size", {{"rid", rid}}, fails("no picture has the resource id " + rid.dump())},
        {"plugin:resources|close", {{"rid", rid}}, fails("no resource has the id " + rid.dump())},
    });
}

TEST_F(FacilitiesTest, TraysOfThePageAndOfTheApplication) {
    ASSERT_TRUE(build_tray(*shell).ok());
    const json picture =
        value_of("plugin:image|from_bytes", {{"bytes", bytes_of(generated::tray_icon_connected_png())}});
    // tray new answers a pair that here holds the id twice; main already exists from build_tray,
    // so a second tray with that id is refused, and features only macOS has are refused with that
    // reason.
    expect_replies({
        {"plugin:tray|new",
         {{"options", {{"id", "extra"}, {"tooltip", "Ещё"}, {"icon", picture}}}, {"handler", 7}},
         ok({"extra", "extra"})},
        {"plugin:tray|get_by_id", {{"id", "extra"}}, ok("extra")},
        {"plugin:tray|new", {{"options", {{"id", "main"}}}}, fails("a tray with id `main` already exists")},
        {"plugin:tray|new",
         {{"options", {{"title", "3"}}}},
         fails("a tray title is not supported on Linux: it exists on macOS only")},
        {"plugin:tray|set_title",
         {{"rid", "main"}, {"title", "3"}},
         fails("a tray title is not supported on Linux: it exists on macOS only")},
        {"plugin:tray|set_icon_as_template",
         {{"rid", "main"}, {"asTemplate", true}},
         fails("a template icon is not supported on Linux: it exists on macOS only")},
        {"plugin:tray|set_temp_dir_path",
         {{"rid", "main"}, {"path", "/tmp"}},
         fails("the tray writes no picture files on Linux, so it has no folder for them")},
        {"plugin:tray|set_visible", {{"rid", "extra"}, {"visible", false}}, ok()},
        {"plugin:tray|set_show_menu_on_left_click", {{"rid", "main"}, {"onLeft", false}}, ok()},
        {"plugin:tray|set_icon", {{"rid", "main"}, {"icon", picture}}, ok()},
    });
    // The tooltip reaches the tray unchanged, non-Latin letters included.
    EXPECT_EQ(toolkit.tray("extra")->state.tooltip, "Ещё");
    EXPECT_FALSE(toolkit.tray("extra")->visible);
    EXPECT_FALSE(toolkit.tray("main")->state.menu_on_left_click);
    // set_icon with a picture id puts that picture's decoded pixels on the tray, equal to decoding
    // the same PNG directly.
    EXPECT_EQ(toolkit.tray("main")->state.icon, decode_png(generated::tray_icon_connected_png()).value());

    // The page's tray reports its clicks on the page's channel; the application's tray is not
    // disturbed by them.
    toolkit.simulate_tray_click({MouseButton::Left, ButtonState::Released}, "extra");
    EXPECT_TRUE(main_window().visible);
    const std::vector<json> clicks{
        {{"event", "tray-event-7"},
         {"payload", {{"type", "Click"}, {"id", "extra"}, {"button", "Left"}, {"buttonState", "Up"}}}}};
    EXPECT_EQ(events(), clicks);

    // After remove_by_id, get_by_id answers null rather than an error, while a second remove
    // fails.
    expect_replies({
        {"plugin:tray|set_icon", {{"rid", "main"}, {"icon", nullptr}}, ok()},
        {"plugin:tray|remove_by_id", {{"id", "extra"}}, ok()},
        {"plugin:tray|get_by_id", {{"id", "extra"}}, ok(nullptr)},
        {"plugin:tray|remove_by_id", {{"id", "extra"}}, fails("tray not found")},
    });
    // A null icon clears the tray's picture instead of failing.
    EXPECT_FALSE(toolkit.tray("main")->state.icon.has_value());
}

TEST_F(FacilitiesTest, MenusArePageResourcesShownOnTraysAndWindows) {
    ASSERT_TRUE(build_tray(*shell).ok());
    const json options = {{"items",
                           {{{"id", "open"}, {"text", "Открыть"}, {"accelerator", "CmdOrCtrl+O"}},
                            {{"item", "Separator"}},
                            {{"id", "auto"}, {"text", "Автозапуск"}, {"checked", true}}}}};
    // menu new answers a pair whose first element is the resource id; items answers one triple per
    // entry with the resource id first, the id second and the kind third, as the indexes below
    // read them.
    const json menu = value_of("plugin:menu|new", {{"kind", "Menu"}, {"options", options}, {"handler", 3}});
    ASSERT_EQ(menu.size(), 2u);
    const json rid = menu[0];
    const json items = value_of("plugin:menu|items", {{"rid", rid}, {"kind", "Menu"}});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0][1], "open");
    EXPECT_EQ(items[1][2], "Predefined");
    EXPECT_EQ(items[2][2], "Check");
    const json check = items[2][0];

    // The menu set on tray main shows on it at once with its text, accelerator, separator kind and
    // checked state; asking is_checked under the wrong kind, or of an item that has no check,
    // fails with a message naming both.
    expect_replies({
        {"plugin:tray|set_menu", {{"rid", "main"}, {"menu", {rid, "Menu"}}}, ok()},
        {"plugin:menu|is_checked", {{"rid", check}, {"kind", "Check"}}, ok(true)},
        {"plugin:menu|is_checked",
         {{"rid", check}, {"kind", "Menu"}},
         fails("the menu entry " + check.dump() + " is a Check, not a Menu")},
        {"plugin:menu|is_checked",
         {{"rid", items[0][0]}, {"kind", "MenuItem"}},
         fails("`is_checked` does not apply to a MenuItem")},
        {"plugin:menu|get", {{"rid", rid}, {"kind", "Menu"}, {"id", "open"}}, ok(items[0])},
        {"plugin:menu|get", {{"rid", rid}, {"kind", "Menu"}, {"id", "nothing"}}, ok(nullptr)},
    });
    const auto& tray_menu = toolkit.tray("main")->state.menu;
    ASSERT_EQ(tray_menu.size(), 3u);
    EXPECT_EQ(tray_menu[0].text, "Открыть");
    EXPECT_EQ(tray_menu[0].accelerator, "CmdOrCtrl+O");
    EXPECT_EQ(tray_menu[1].kind, MenuItemKind::Separator);
    EXPECT_TRUE(tray_menu[2].checked);

    // Choosing an entry tells the page; a check entry turns over first.
    toolkit.simulate_tray_menu("open");
    toolkit.simulate_tray_menu("auto");
    // pump runs the queued work, so the events are there after it; choosing auto turned its check
    // off both in the menu resource and on the tray.
    toolkit.pump();
    const std::vector<json> chosen{{{"event", "menu-event-3"}, {"payload", "open"}},
                                   {{"event", "menu-event-3"}, {"payload", "auto"}}};
    EXPECT_EQ(events(), chosen);
    EXPECT_EQ(value_of("plugin:menu|is_checked", {{"rid", check}, {"kind", "Check"}}), false);
    EXPECT_FALSE(toolkit.tray("main")->state.menu[2].checked);

    // Changes show where the menu is shown; a menu cannot be put inside itself.
    const json submenu = value_of("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "Ещё"}}}});
    // Worked: appending the submenu makes 4 entries and inserting About at position 0 makes 5,
    // shifting the renamed item to index 1 and the submenu to 4; remove_at with position 9, past
    // the end, answers null. An accelerator with an unknown key is refused, and a menu put inside
    // its own submenu is refused.
    expect_replies({
        {"plugin:menu|set_text", {{"rid", items[0][0]}, {"kind", "MenuItem"}, {"text", "Показать"}}, ok()},
        {"plugin:menu|set_enabled", {{"rid", items[0][0]}, {"kind", "MenuItem"}, {"enabled", false}}, ok()},
        {"plugin:menu|text", {{"rid", items[0][0]}, {"kind", "MenuItem"}}, ok("Показать")},
        {"plugin:menu|set_accelerator",
         {{"rid", items[0][0]}, {"kind", "MenuItem"}, {"accelerator", "Ctrl+Hyper+Q"}},
         fails("invalid args `accelerator` for command `set_accelerator`: not a shortcut: \"Ctrl+Hyper+Q\"")},
        {"plugin:menu|append", {{"rid", rid}, {"kind", "Menu"}, {"items", {{submenu[0], "Submenu"}}}}, ok()},
        {"plugin:menu|append",
         {{"rid", submenu[0]}, {"kind", "Submenu"}, {"items", {rid, "Menu"}}},
         fails("a menu cannot hold itself")},
        {"plugin:menu|insert",
         {{"rid", rid},
          {"kind", "Menu"},
          {"items", {{{"item", {{"About", {{"name", "Tolvex"}}}}}}}},
          {"position", 0}},
         ok()},
        {"plugin:menu|remove_at", {{"rid", rid}, {"kind", "Menu"}, {"position", 9}}, ok(nullptr)},
    });
    const auto& shown = toolkit.tray("main")->state.menu;
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].text, "About Tolvex");
    EXPECT_EQ(shown[1].text, "Показать");
    EXPECT_FALSE(shown[1].enabled);
    EXPECT_EQ(shown[4].kind, MenuItemKind::Submenu);
    // Choosing the About entry opens an about box with the name given in its options and the
    // application's version.
    toolkit.simulate_tray_menu(shown[0].id);
    toolkit.pump();
    ASSERT_EQ(toolkit.about_boxes().size(), 1u);
    EXPECT_EQ(toolkit.about_boxes()[0], std::make_pair(std::string("Tolvex"), std::string("0.1.40")));

    // The application's next update writes its own menu over the page's.
    update_tray(*shell, true);
    // status is the first id of the application's own tray menu.
    EXPECT_EQ(toolkit.tray("main")->state.menu[0].id, "status");
}

TEST_F(FacilitiesTest, MenusOverAndOnWindows) {
    const json edit =
        value_of("plugin:menu|new",
                 {{"kind", "Menu"},
                  {"options",
                   {{"items", {{{"item", "Copy"}}, {{"item", "Minimize"}}, {{"id", "x"}, {"text", "X"}}}}}}});
    // popup without a window uses main. set_as_window_menu and the first set_as_app_menu answer
    // null because no menu was set before; the second set_as_app_menu answers the menu it
    // replaces, here the same one. Creating kinds only macOS has is refused with that reason.
    expect_replies({
        {"plugin:menu|popup", {{"rid", edit[0]}, {"kind", "Menu"}, {"at", {{"x", 10}, {"y", 20}}}}, ok()},
        {"plugin:menu|popup",
         {{"rid", edit[0]}, {"kind", "Menu"}, {"window", "other"}},
         fails("window not found")},
        {"plugin:menu|set_as_window_menu", {{"rid", edit[0]}, {"kind", "Menu"}}, ok(nullptr)},
        {"plugin:menu|set_as_app_menu", {{"rid", edit[0]}, {"kind", "Menu"}}, ok(nullptr)},
        {"plugin:menu|set_as_app_menu", {{"rid", edit[0]}, {"kind", "Menu"}}, ok(edit)},
        {"plugin:menu|set_as_help_menu_for_nsapp",
         {{"rid", edit[0]}, {"kind", "Menu"}},
         fails("`set_as_help_menu_for_nsapp` does not apply to a Menu")},
        {"plugin:menu|new",
         {{"kind", "Predefined"}, {"options", {{"item", "Services"}}}},
         fails("the predefined menu item Services is not supported on Linux: it exists on macOS only")},
        {"plugin:menu|new",
         {{"kind", "Icon"}, {"options", {{"text", "x"}, {"nativeIcon", "Add"}}}},
         fails("a native menu icon is not supported on Linux: it exists on macOS only")},
        {"plugin:menu|new",
         {{"kind", "Window"}},
         fails("invalid args `kind` for command `new`: unknown menu kind `Window`")},
    });
    const json submenu = value_of("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "Окно"}}}});
    EXPECT_EQ(call("plugin:menu|set_as_windows_menu_for_nsapp",
                   {{"rid", submenu[0]}, {"kind", "Submenu"}})["error"],
              "the application's Window menu is not supported on Linux: it exists on macOS only");

    // Only the successful popup was recorded, at its given position, and main's menu bar holds the
    // menu's three entries.
    ASSERT_EQ(toolkit.popups().size(), 1u);
    EXPECT_EQ(toolkit.popups()[0].at, (Position{10, 20}));
    EXPECT_EQ(main_window().menu_bar.size(), 3u);
    // The predefined entries act on the menu's window.
    toolkit.simulate_popup_menu(toolkit.popups()[0].menu[0].id);
    toolkit.simulate_popup_menu(toolkit.popups()[0].menu[1].id);
    EXPECT_EQ(main_window().edits, std::vector<EditingCommand>{EditingCommand::Copy});
    EXPECT_TRUE(main_window().minimized);
}

// basename drops trailing slashes and an optional extension, extname takes the last suffix and
// treats a leading dot as part of the name, join starts again at an absolute part and folds ..,
// and an empty path normalizes to a dot.
TEST_F(FacilitiesTest, PathsFollowTheSystemsRules) {
    // As the replies show, directory 12 resolves to the temp folder and 14 to the app data folder
    // of test_paths, with the extra path normalized first; 18 is a known folder with no value
    // here, 1 is not one of the program's folders, and 99 is not a base directory at all.
    expect_replies({
        {"plugin:path|basename", {{"path", "/a/b.txt"}}, ok("b.txt")},
        {"plugin:path|basename", {{"path", "/a/b.txt/"}, {"ext", ".txt"}}, ok("b")},
        {"plugin:path|basename", {{"path", "/"}}, fails("the path has no file name")},
        {"plugin:path|dirname", {{"path", "/a/b/"}}, ok("/a")},
        {"plugin:path|dirname", {{"path", "/a"}}, ok("/")},
        {"plugin:path|dirname", {{"path", "b"}}, fails("the path has no parent folder")},
        {"plugin:path|extname", {{"path", "/a/b.tar.gz"}}, ok("gz")},
        {"plugin:path|extname", {{"path", "/a/.profile"}}, fails("the path has no extension")},
        {"plugin:path|is_absolute", {{"path", "/a"}}, ok(true)},
        {"plugin:path|is_absolute", {{"path", "a/b"}}, ok(false)},
        {"plugin:path|join", {{"paths", {"/a", "b", "../c/"}}}, ok("/a/c")},
        {"plugin:path|join", {{"paths", {"a", "/b"}}}, ok("/b")},
        {"plugin:path|normalize", {{"path", "/a/./b//c/.."}}, ok("/a/b")},
        {"plugin:path|normalize", {{"path", ""}}, ok(".")},
        {"plugin:path|resolve", {{"paths", {"/x", "y", "."}}}, ok("/x/y")},
        {"plugin:path|resolve_directory", {{"directory", 12}}, ok("/tmp/tolvex-test")},
        {"plugin:path|resolve_directory",
         {{"directory", 14}, {"path", "logs/../vpn_restore"}},
         ok("/home/user/.config/net.tolvex.vpn/vpn_restore")},
        {"plugin:path|resolve_directory", {{"directory", 18}}, fails("the Desktop folder is not known")},
        {"plugin:path|resolve_directory",
         {{"directory", 1}},
         fails("the Audio folder is not one of the program's folders")},
        {"plugin:path|resolve_directory",
         {{"directory", 99}},
         fails("invalid args `directory` for command `resolve_directory`: unknown base directory 99")},
    });
}

TEST_F(FacilitiesTest, NotificationsShowAtOnce) {
    // Permission is granted while the service is there. Notify takes id 1, so show answers 2 and
    // batch 3 and 4; remove_active accepts either an object with an id or a bare number, and 1 is
    // gone before the second remove_active, so that call fails.
    expect_replies({
        {"plugin:notification|is_permission_granted", json::object(), ok(true)},
        {"plugin:notification|permission_state", json::object(), ok("granted")},
        {"plugin:notification|check_permissions", json::object(), ok({{"display", "granted"}})},
        {"plugin:notification|notify", {{"options", {{"title", "Tolvex"}, {"body", "Новое"}}}}, ok()},
        {"plugin:notification|show", {{"options", {{"title", "Второе"}}}}, ok(2)},
        {"plugin:notification|batch", {{"notifications", {{{"title", "3"}}, {{"title", "4"}}}}}, ok({3, 4})},
        {"plugin:notification|notify",
         {{"options", {{"title", "Позже"}, {"schedule", {{"at", {{"date", "2030-01-01"}}}}}}}},
         fails("a scheduled notification is not supported on Linux: it exists on Android and iOS only")},
        {"plugin:notification|get_pending", json::object(), ok(json::array())},
        {"plugin:notification|cancel", {{"notifications", {1}}}, ok()},
        {"plugin:notification|remove_active", {{"notifications", {{{"id", 1}}, 3}}}, ok()},
        {"plugin:notification|remove_active",
         {{"notifications", {1}}},
         fails("no notification 1 of this program is shown")},
        {"plugin:notification|create_channel",
         {{"id", "news"}},
         fails("a notification channel is not supported on Linux: it exists on Android only")},
        {"plugin:notification|register_action_types",
         {{"types", json::array()}},
         fails("a notification action type is not supported on Linux: it exists on Android and iOS only")},
    });
    // Of ids 1 to 4, remove_active took 1 and 3 and the toolkit closed 4, so only 2 stays active,
    // and its missing body reads as an empty string.
    toolkit.simulate_notification_closed(4);
    EXPECT_EQ(value_of("plugin:notification|get_active"),
              json({{{"id", 2}, {"title", "Второе"}, {"body", ""}}}));
    // Without a notification service, request_permission answers denied and show fails.
    toolkit.set_notifications_available(false);
    expect_replies({
        {"plugin:notification|request_permission", json::object(), ok("denied")},
        {"plugin:notification|show", {{"options", {{"title", "x"}}}}, fails("no notification service")},
    });
}

} // namespace
} // namespace tolvex::shell
