/*
 * Checks the XDG autostart scheduler. create writes a .desktop entry in the autostart folder under
 * XDG_CONFIG_HOME, or under HOME/.config when that variable is unset, while query and remove
 * report through exit code 0 when the entry is present and 1 when it is absent. Failures come back
 * as error text. Each test points the variables at a temporary folder before it calls
 * system_task_scheduler.
 */
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"
#include "platform/scheduler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolvex::platform {
namespace {

TEST(XdgAutostart, CreateQueryRemoveTheUsersEntry) {
    testing::TempDir dir;
    testing::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", dir.path().string());
    auto scheduler = system_task_scheduler();
    const auto entry = dir / "autostart" / "TolvexVpnAutostart.desktop";

    EXPECT_EQ(scheduler->query("TolvexVpnAutostart")->exit_code, 1u);
    EXPECT_EQ(scheduler->remove("TolvexVpnAutostart")->exit_code, 1u) << "nothing to remove";

    // The path holds a space, $, backslash, %, quote and backtick, to test how the Exec line
    // quotes them.
    auto created = scheduler->create("TolvexVpnAutostart", "/opt/my apps/$HOME/t\\o%l\"v`ex");
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(created->exit_code, 0u);
    // Inside the quoted Exec value, $, backslash, quote and backtick each get a backslash, every
    // backslash is then doubled again for the desktop file's string escaping, and % becomes %%; so
    // the one backslash before o becomes four.
    EXPECT_EQ(testing::read_file(entry), "[Desktop Entry]\nType=Application\nName=TolvexVpnAutostart\n"
                                         "Exec=\"/opt/my apps/\\\\$HOME/t\\\\\\\\o%%l\\\\\"v\\\\`ex\"\n"
                                         "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(scheduler->query("TolvexVpnAutostart")->exit_code, 0u);

    EXPECT_EQ(scheduler->remove("TolvexVpnAutostart")->exit_code, 0u);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(scheduler->query("TolvexVpnAutostart")->exit_code, 1u);
}

TEST(XdgAutostart, HomeConfigWhenXdgIsUnsetAndCreateFailureIsAnErrorText) {
    testing::TempDir dir;
    testing::ScopedEnv env;
    // With XDG_CONFIG_HOME unset, the entry goes under HOME/.config.
    env.set("XDG_CONFIG_HOME", std::nullopt).set("HOME", dir.path().string());
    auto scheduler = system_task_scheduler();
    ASSERT_TRUE(scheduler->create("T", "/bin/t").ok());
    EXPECT_TRUE(std::filesystem::exists(dir / ".config" / "autostart" / "T.desktop"));

    testing::write_file(dir / "file", "");
    // XDG_CONFIG_HOME now names a regular file, so the autostart folder cannot be made under it.
    env.set("XDG_CONFIG_HOME", (dir / "file").string());
    const auto failed = scheduler->create("T", "/bin/t");
    ASSERT_FALSE(failed.ok());
    // The error text carries the system's message and errno 20, which is ENOTDIR on Linux.
    EXPECT_EQ(failed.error(), "Not a directory (os error 20)");
}

// The session runs every entry of the folder at the user's login, so the folder it makes is the
// user's alone whatever the umask lets through, and so is one an earlier version left open.
TEST(XdgAutostart, TheFolderIsTheUsersAloneUnderAnyUmask) {
    testing::TempDir dir;
    testing::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    // Under umask 0 a folder made with the default mode would be open to all; the results are
    // asserted only after the umask is put back, so a failed assert cannot leave umask 0 behind.
    const mode_t previous = ::umask(0);
    const auto mode_of = [](const std::filesystem::path& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    };
    auto scheduler = system_task_scheduler();
    const auto made = scheduler->create("T", "/bin/t");
    const auto mode_made = mode_of(dir / "config" / "autostart");
    std::filesystem::remove(dir / "config" / "autostart" / "T.desktop");
    ::chmod((dir / "config" / "autostart").c_str(), 0777);
    // The folder was opened to all just before this create, and this create must tighten it again.
    const auto again = scheduler->create("T", "/bin/t");
    const auto mode_after_again = mode_of(dir / "config" / "autostart");
    ::umask(previous);

    ASSERT_TRUE(made.ok()) << made.error();
    ASSERT_TRUE(again.ok()) << again.error();
    // The config parent was missing too, so create made it with 0700 as well.
    EXPECT_EQ(mode_of(dir / "config"), 0700u) << "a parent it made";
    EXPECT_EQ(mode_made, 0700u);
    EXPECT_EQ(mode_after_again, 0700u) << "a folder open to all, as an earlier version made it";
}

} // namespace
} // namespace tolvex::platform
