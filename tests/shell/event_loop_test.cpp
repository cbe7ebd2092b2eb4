#include "app/exit_handler.h"
#include "app/vpn_restore.h"
#include "engine/state.h"
#include "fixtures/death_test_folder.h"
#include "fixtures/probe_web_files.h"
#include "fixtures/temp_dir.h"
#include "shell/event_loop.h"
#include "shell/headless/headless_toolkit.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace tolvex::shell {
namespace {

// A start whose setup fails ends at once with 101 after the fatal report, as a fatal error does:
// the exit handling, which would delete a VPN-restore record with no engine running, never runs.
TEST(EventLoopDeathTest, AFailedSetupEndsTheProcessAndLeavesTheRestoreRecord) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const testing::DeathTestFolder shared("TOLVEX_TEST_SETUP_FOLDER");
    platform::Paths paths;
    paths.app_data = shared.path();
    AppHandle app(Deployment{}, paths);
    app.manage(engine::SingBoxState{});
    const auto record = vpn_restore_path(app).value();
    if (shared.made_here())
        save_vpn_restore(app, true,
                         engine::ConnectParams{"https://sub.example.test/s/1", true, {}, {"example.org"}});
    const std::string before = testing::read_file(record);
    ASSERT_FALSE(before.empty());

    const AppContext context = generated_context(probe_web_files());
    EXPECT_EXIT(
        {
            HeadlessToolkit toolkit;
            auto shell = Shell::create(app, context, toolkit, nullptr);
            EventLoopHooks hooks;
            hooks.setup = [](Shell&) -> Result<void> { return Err("no display"); };
            hooks.on_fatal = [](const std::string& failure, std::source_location) {
                std::fprintf(stderr, "%s\n", failure.c_str());
            };
            hooks.on_exit = [app](Shell&) { on_run_event(app); };
            run_shell(*shell, toolkit, hooks);
        },
        ::testing::ExitedWithCode(101), "^setup failed: no display");
    EXPECT_EQ(testing::read_file(record), before);
}

} // namespace
} // namespace tolvex::shell
