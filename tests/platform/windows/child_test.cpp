#include "fixtures/eventually.h"
#include "fixtures/inheritable_pipe.h"
#include "fixtures/log_capture.h"
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/windows/child.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace tolvex::platform {
namespace {

using namespace std::chrono_literals;

std::string standin_tool() {
    return path_text(current_exe()->parent_path() / L"tolvex-standin-tool.exe");
}

TEST(WindowsTool, BothOutputsAndTheExitCodeOfAFinishedRun) {
    testing::ScopedEnv env;
    env.set("TOLVEX_STANDIN_TOOL_STDERR", "ERROR: Отказано в доступе.\r\n")
        .set("TOLVEX_STANDIN_TOOL_EXIT", "5");
    const auto run = run_tool({standin_tool(), "/Query", "with space"});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->exit_code, 5u);
    EXPECT_EQ(run->std_out, nlohmann::json({"/Query", "with space"}).dump());
    EXPECT_EQ(run->std_err, "ERROR: Отказано в доступе.\r\n");
}

TEST(WindowsTool, AToolThatCannotStartFails) {
    testing::TempDir dir;
    const auto run = run_tool({path_text(dir / "missing.exe")});
    ASSERT_FALSE(run.ok());
    EXPECT_NE(run.error().find("(os error 2)"), std::string::npos) << run.error();
}

// A hung tool is ended at its limit, which is logged, and it never held the handles another
// child of the program was being handed meanwhile.
TEST(WindowsTool, AHungToolIsEndedAtItsLimitAndHeldOnlyItsOwnHandles) {
    testing::TempDir dir;
    testing::ScopedEnv env;
    env.set("TOLVEX_STANDIN_TOOL_HANG", path_text(dir / "tool.pid"));
    testing::LogCapture log;
    testing::InheritablePipe other_childs;
    Result<ToolRun> run = Err("not run");
    std::thread runner([&] { run = run_tool({standin_tool(), "/enum-devices"}, 1500ms); });
    ASSERT_TRUE(testing::eventually([&] { return !testing::read_file(dir / "tool.pid").empty(); }));
    const Pid pid = std::stoul(testing::read_file(dir / "tool.pid"));
    EXPECT_TRUE(process_alive(pid));
    EXPECT_FALSE(other_childs.held_elsewhere());
    runner.join();
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), "did not end within 1.5 s and was ended");
    EXPECT_FALSE(process_alive(pid));
    EXPECT_TRUE(log.has(logging::Level::Warn, logging::kLibTarget,
                        "tolvex-standin-tool.exe did not end within 1.5 s and was ended"));
}

} // namespace
} // namespace tolvex::platform
