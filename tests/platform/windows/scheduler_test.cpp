// The logon task through the real schtasks runs, with the registry's Run value: the Wine tier puts
// the stand-in tool in the prefix's system folder in place of Wine's schtasks stub, and each test
// gives it a task folder of its own (TOLVEX_STANDIN_TASKS). The Run value belongs to the prefix's
// one user, so these tests run with the other programs' starts kept apart (the tier's lock).
#include "app/autostart.h"
#include "fixtures/run_value.h"
#include "fixtures/scoped_env.h"
#include "fixtures/standin_tool/provided.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/windows/child.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tolvex {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::filesystem::path kProgram = L"C:\\Program Files\\Tolvex\\tolvex.exe";

class WindowsAutostart : public ::testing::Test {
protected:
    void SetUp() override {
        const auto system_tool =
            utf8_path(platform::windows_system_tool(platform::system_folder(), "schtasks.exe"));
        const auto standin = platform::current_exe()->parent_path() / L"tolvex-standin-tool.exe";
        const std::string standin_bytes = testing::read_file(standin);
        if (standin_bytes.empty() || testing::read_file(system_tool) != standin_bytes) {
            if (testing::wine_tier_provides_standins())
                FAIL() << "the Wine tier put no stand-in in the place of " << path_text(system_tool);
            GTEST_SKIP()
                << "the system's schtasks is not the stand-in (scripts/lib/wine-tests.sh puts it there)";
        }
        env.set("TOLVEX_STANDIN_TASKS", path_text(tasks.path()));
        delete_run_value();
    }
    void TearDown() override { delete_run_value(); }

    static void delete_run_value() { platform::system_user_registry()->delete_value(kRunKey, kRunValue); }
    static bool run_value() { return platform::system_user_registry()->value_exists(kRunKey, kRunValue); }

    Autostart autostart(std::chrono::milliseconds time_limit = platform::kToolTimeLimit) {
        return Autostart(
            platform::system_task_scheduler(time_limit), platform::system_user_registry(),
            [] { return kProgram; }, [this](std::string_view line) { log.emplace_back(line); });
    }

    // The arguments the task was created with; null when there is none.
    nlohmann::json task() const {
        return nlohmann::json::parse(testing::read_file(tasks / "TolvexVpnAutostart.task"), nullptr, false);
    }

    testing::TempDir tasks;
    testing::ScopedEnv env;
    Lines log;
};

TEST_F(WindowsAutostart, SetCreatesTheTaskWhichIsQueriedAndDeleted) {
    auto autostart = this->autostart();
    EXPECT_FALSE(autostart.autostart_enabled());
    testing::write_run_value("Tolvex", L"\"C:\\Program Files\\Tolvex\\tolvex.exe\"");

    const auto enabled = autostart.autostart_set(true);
    ASSERT_TRUE(enabled.ok()) << enabled.error();
    EXPECT_EQ(task(), nlohmann::json({"/Create", "/F", "/TN", "TolvexVpnAutostart", "/TR",
                                      "\"C:\\Program Files\\Tolvex\\tolvex.exe\"", "/SC", "ONLOGON", "/RL",
                                      "HIGHEST"}));
    EXPECT_FALSE(run_value());
    EXPECT_TRUE(autostart.autostart_enabled());

    EXPECT_TRUE(autostart.autostart_set(false).ok());
    EXPECT_TRUE(task().is_discarded());
    EXPECT_FALSE(autostart.autostart_enabled());
    EXPECT_EQ(
        log,
        (Lines{"autostart::create task TolvexVpnAutostart \u2192 \"C:\\Program Files\\Tolvex\\tolvex.exe\"",
               "autostart::disable"}));
}

// A lone Run value becomes the task, and goes only once the task exists; a Run value beside the
// task is left alone.
TEST_F(WindowsAutostart, TheMigrationMovesALoneRunValueOnlyOnceTheTaskExists) {
    const std::string create_line =
        "autostart::create task TolvexVpnAutostart \u2192 \"C:\\Program Files\\Tolvex\\tolvex.exe\"";
    const std::string migration_line =
        "autostart: миграция HKCU\\Run \u2192 планировщик (requireAdministrator)";
    struct Case {
        const char* name;
        bool task_before, refused;
        bool task_after, run_value_after;
        Lines log;
    };
    const std::vector<Case> cases = {
        {"lone Run value", false, false, true, false, {migration_line, create_line}},
        {"the task cannot be made",
         false,
         true,
         false,
         true,
         {migration_line, create_line,
          "autostart: миграция не удалась: schtasks /Create failed (exit code: 1): ERROR: Access is "
          "denied.\r\n"}},
        {"the task is there already", true, false, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        std::filesystem::remove(tasks / "TolvexVpnAutostart.task");
        if (c.task_before) {
            ASSERT_TRUE(autostart().autostart_set(true).ok());
        }
        log.clear();
        testing::write_run_value("Tolvex", L"\"C:\\Program Files\\Tolvex\\tolvex.exe\"");
        testing::ScopedEnv refusal;
        refusal.set("TOLVEX_STANDIN_TASKS_REFUSE",
                    c.refused ? std::optional<std::string>("1") : std::nullopt);

        autostart().migrate_autostart();
        EXPECT_EQ(!task().is_discarded(), c.task_after);
        EXPECT_EQ(run_value(), c.run_value_after);
        EXPECT_EQ(log, c.log);
    }
}

// A schtasks that never ends (as one did at the migration's query in a start that never showed its
// window) is ended at the limit: the query counts as failed, so the Run value decides, the task's
// creation fails with the limit's text, and the migration keeps the Run value.
TEST_F(WindowsAutostart, AHungSchtasksIsEndedAndItsStepFails) {
    env.set("TOLVEX_STANDIN_TOOL_HANG", path_text(tasks / "tool.pid"));
    auto autostart = this->autostart(1s);
    testing::write_run_value("Tolvex", L"\"C:\\Program Files\\Tolvex\\tolvex.exe\"");
    EXPECT_TRUE(autostart.autostart_enabled());

    autostart.migrate_autostart();
    EXPECT_TRUE(run_value());
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.back(),
              "autostart: миграция не удалась: schtasks /Create: did not end within 1 s and was ended");
    const std::string pid = testing::read_file(tasks / "tool.pid");
    ASSERT_FALSE(pid.empty());
    EXPECT_FALSE(platform::process_alive(platform::Pid(std::stoul(pid))));
}

} // namespace
} // namespace tolvex
