#include "app/first_launch.h"
#include "fixtures/planted_link.h"
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"

#include <array>
#include <gtest/gtest.h>

namespace tolvex {
namespace {

namespace fs = std::filesystem;

class FirstLaunch : public ::testing::Test {
protected:
    FirstLaunch() { env.set("XDG_CONFIG_HOME", (dir / "config").string()); }

    Autostart autostart(Result<fs::path> exe = fs::path("/opt/tolvex/tolvex")) {
        return Autostart(
            platform::system_task_scheduler(), platform::system_user_registry(),
            [this, exe] {
                ++registrations;
                return exe;
            },
            [this](std::string_view line) { log.emplace_back(line); });
    }

    testing::TempDir dir;
    testing::ScopedEnv env;
    fs::path app_data = dir / "config" / "net.tolvex.vpn";
    fs::path task = dir / "config" / "autostart" / "TolvexVpnAutostart.desktop";
    fs::path run_value = dir / "config" / "tolvex-registry" / "HKEY_CURRENT_USER" / "Software" / "Microsoft" /
                         "Windows" / "CurrentVersion" / "Run" / "Tolvex";
    std::vector<std::string> log;
    int registrations = 0; // how often a registration was tried
};

#ifndef _WIN32
// Through the Linux layer: the XDG entry and the stand-in store.
TEST_F(FirstLaunch, FreshProfileRegistersOnceAndWritesTheMarker) {
    testing::write_file(run_value, "old");
    auto a = autostart();
    first_launch_autostart(app_data, a);
    EXPECT_EQ(testing::read_file(app_data / "autostart_init"), "1");
    EXPECT_EQ(fs::status(app_data / "autostart_init").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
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

// A link planted at the marker's name is no marker, whether its target is there or not: the first
// launch registers once and puts a marker of its own in the link's place, and what the link
// points to stays as it was (a symbolic link to no file is not made a file).
TEST_F(FirstLaunch, APlantedLinkIsNoMarkerAndIsNeverWrittenThrough) {
    struct Case {
        testing::LinkKind kind;
        bool target_exists;
    };
    static constexpr std::array kCases{
        Case{testing::LinkKind::Symbolic, true},
        Case{testing::LinkKind::Symbolic, false},
        Case{testing::LinkKind::Hard, true},
    };
    const auto marker = app_data / "autostart_init";
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(link_kind_name(c.kind)) + (c.target_exists ? "" : " to no file"));
        const testing::Victim victim(dir / "victim");
        if (!plant_link(c.kind, marker, victim))
            continue;
        if (!c.target_exists)
            fs::remove(victim.path());
        auto a = autostart(Err("No such file or directory (os error 2)"));
        registrations = 0;
        first_launch_autostart(app_data, a);
        first_launch_autostart(app_data, a);
        EXPECT_EQ(registrations, 1);
        EXPECT_TRUE(testing::is_own_plain_file(marker));
        EXPECT_EQ(testing::read_file(marker), "1");
        if (c.target_exists)
            EXPECT_TRUE(victim.untouched());
        else
            EXPECT_FALSE(fs::exists(victim.path()));
    }
}

} // namespace
} // namespace tolvex
