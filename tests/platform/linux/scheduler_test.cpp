#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"
#include "platform/scheduler.h"

#include <gtest/gtest.h>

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

    auto created = scheduler->create("TolvexVpnAutostart", "/opt/my apps/$HOME/t\\o%l\"v`ex");
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(created->exit_code, 0u);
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
    env.set("XDG_CONFIG_HOME", std::nullopt).set("HOME", dir.path().string());
    auto scheduler = system_task_scheduler();
    ASSERT_TRUE(scheduler->create("T", "/bin/t").ok());
    EXPECT_TRUE(std::filesystem::exists(dir / ".config" / "autostart" / "T.desktop"));

    testing::write_file(dir / "file", "");
    env.set("XDG_CONFIG_HOME", (dir / "file").string());
    const auto failed = scheduler->create("T", "/bin/t");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Not a directory (os error 20)");
}

} // namespace
} // namespace tolvex::platform
