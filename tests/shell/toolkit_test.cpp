/*
 * Tests three pieces of the shell toolkit's pure logic: reading accelerator text into modifier
 * flags and one key, finding the monitor under a point or under most of a window, and checking a
 * menu item tree before it is used. Each case checks either the value read or the exact error
 * text, so the wording of these errors is held by the tests as well.
 */
#include "shell/toolkit.h"

#include <array>
#include <gtest/gtest.h>

namespace tolvex::shell {
namespace {

TEST(MenuAccelerator, ReadsModifiersAndOneKey) {
    struct Case {
        const char* text;
        bool ok;
        Accelerator expected;
    };
    // By these cases the four flags run: first set by CmdOrCtrl or control, second by Shift, third
    // by alt or Option, fourth by Super or Cmd; then the key, with a lone letter upper-cased and
    // ArrowUp read as Up. Modifier names match in any case, and spaces around each plus are
    // allowed.
    const std::vector<Case> kCases{
        {"CmdOrCtrl+Shift+q", true, {true, true, false, false, "Q"}},
        {"control + alt + Delete", true, {true, false, true, false, "Delete"}},
        {"Super+F12", true, {false, false, false, true, "F12"}},
        {"Cmd+Plus", true, {false, false, false, true, "Plus"}},
        {"Option+ArrowUp", true, {false, false, true, false, "Up"}},
        {"1", true, {false, false, false, false, "1"}},
        {"Ctrl+F25", false, {}},
        {"Ctrl+", false, {}},
        {"Hyper+A", false, {}},
        {"Ctrl+Shift", false, {}},
        {"", false, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        auto read = menu_accelerator(c.text);
        // ASSERT and not EXPECT: reading the value of a failure or the error of a success would be
        // wrong, so a mismatch ends the test here.
        ASSERT_EQ(read.ok(), c.ok);
        if (c.ok)
            EXPECT_EQ(*read, c.expected);
        else
            EXPECT_EQ(read.error(), "not a shortcut: \"" + std::string(c.text) + "\"");
    }
}

TEST(Monitors, APointAndAWindowFindTheirMonitor) {
    const std::vector<Monitor> monitors{
        {"left", {{0, 0}, {1920, 1080}}, {}, 1, true},
        {"right", {{1920, 0}, {2560, 1440}}, {}, 2, false},
    };
    // Monitor rectangles are origin then size, and the right edge is excluded: 1919,1079 is the
    // last pixel of left, x 1920 already belongs to right, and x -1 lies on no monitor.
    EXPECT_EQ(monitor_at(monitors, {1919, 1079})->name, "left");
    EXPECT_EQ(monitor_at(monitors, {1920, 0})->name, "right");
    EXPECT_EQ(monitor_at(monitors, {-1, 0}), nullptr);
    // A window across the border belongs where most of it is.
    EXPECT_EQ(monitor_of(monitors, {{1800, 100}, {360, 720}})->name, "right");
    // The window spans x 1700 to 2060: 220 pixels lie on left and 140 on right, so left wins; at x
    // 1800 the split is 120 against 240 and right wins, as above.
    EXPECT_EQ(monitor_of(monitors, {{1700, 100}, {360, 720}})->name, "left");
    EXPECT_EQ(monitor_of(monitors, {{5000, 0}, {10, 10}}), nullptr);
}

TEST(CheckMenu, ItemsThatReportByIdNeedDistinctIds) {
    const auto item = [](std::string id, std::string text, MenuItemKind kind = MenuItemKind::Normal) {
        MenuItem made;
        made.id = std::move(id);
        made.text = std::move(text);
        made.kind = kind;
        return made;
    };
    const MenuItem a = item("a", "A");
    const MenuItem separator = item("", "", MenuItemKind::Separator);
    MenuItem acting = item("a", "B");
    acting.action = [] {};
    MenuItem sub = item("s", "Sub", MenuItemKind::Submenu);
    sub.children = {a};
    MenuItem leaf_with_children = item("c", "C");
    leaf_with_children.children = {separator};
    // Separators may share their empty id, and acting may repeat id a because it has an action of
    // its own; only items without one must have ids that are present and distinct.
    EXPECT_TRUE(check_menu({a, separator, separator, acting}).ok());
    // The repeat of a sits inside the submenu, so ids are compared across nesting levels and not
    // only within one list.
    EXPECT_EQ(check_menu({a, sub}).error(), "menu item ids must be present and distinct");
    EXPECT_EQ(check_menu({item("", "no id")}).error(), "menu item ids must be present and distinct");
    EXPECT_EQ(check_menu({leaf_with_children}).error(), "only a submenu holds menu items");
    // The search goes into submenus, passing the separator on its way.
    EXPECT_EQ(find_menu_item({separator, sub}, "a")->text, "A");
}

} // namespace
} // namespace tolvex::shell
