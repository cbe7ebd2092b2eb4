#include "app/first_launch.h"
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

namespace fs = std::filesystem;

class FirstLaunch : public ::testing::Test {
protected:
    FirstLaunch() { env.set("XDG_CONFIG_HOME", (dir / "config").string()); }

    Autostart autostart(Result<fs::path> exe = fs::path("/opt/tolvex/tolvex")) {
        return Autostart(
            platform::system_task_scheduler(), platform::system_user_registry(), [exe] { return exe; },
            [this](std::string_view line) { log.emplace_back(line); });
    }

    testing::TempDir dir;
    testing::ScopedEnv env;
    fs::path app_data = dir / "config" / "net.tolvex.vpn";
    fs::path task = dir / "config" / "autostart" / "TolvexVpnAutostart.desktop";
    fs::path run_value = dir / "config" / "tolvex-registry" / "HKEY_CURRENT_USER" / "Software" / "Microsoft" /
                         "Windows" / "CurrentVersion" / "Run" / "Tolvex";
    std::vector<std::string> log;
};

#ifndef _WIN32
// Through the Linux layer: the XDG entry and the stand-in store.
TEST_F(FirstLaunch, FreshProfileRegistersOnceAndWritesTheMarker) {
    testing::write_file(run_value, "old");
    auto a = autostart();
    first_launch_autostart(app_data, a);
    EXPECT_EQ(testing::read_file(app_data / "autostart_init"), "1");
    EXPECT_TRUE(fs::exists(task));
    EXPECT_FALSE(fs::exists(run_value));
    EXPECT_EQ(log.size(), 1u);

    // The second start does nothing, also after the user turned autostart off.
    ASSERT_TRUE(a.autostart_set(false).ok());
    log.clear();
    first_launch_autostart(app_data, a);
    EXPECT_FALSE(fs::exists(task));
    EXPECT_TRUE(log.empty());
}
#endif

TEST_F(FirstLaunch, FailedRegistrationStillWritesTheMarker) {
    auto a = autostart(Err("No such file or directory (os error 2)"));
    first_launch_autostart(app_data, a);
    EXPECT_EQ(testing::read_file(app_data / "autostart_init"), "1");
    EXPECT_FALSE(fs::exists(task));

    auto working = autostart();
    first_launch_autostart(app_data, working);
    EXPECT_FALSE(fs::exists(task)) << "never tried again";
}

TEST_F(FirstLaunch, MarkerThatIsAFolderCountsAsPresentAndNoFolderSkipsTheStep) {
    fs::create_directories(app_data / "autostart_init");
    auto a = autostart();
    first_launch_autostart(app_data, a);
    EXPECT_FALSE(fs::exists(task));

    first_launch_autostart({}, a);
    EXPECT_FALSE(fs::exists(task));
}

} // namespace
} // namespace tolvex
