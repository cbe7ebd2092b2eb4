#include "app/autostart.h"
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

using Calls = std::vector<std::string>;

// The tool's side of the logon task: answers scripted runs and records each call.
class FakeScheduler final : public platform::TaskScheduler {
public:
    Result<platform::ToolRun> query(std::string_view task) override {
        calls.push_back("query " + std::string(task));
        if (!tool_starts)
            return Err("The system cannot find the file specified. (os error 2)");
        return platform::ToolRun{task_exists ? 0u : 1u, "", task_exists ? "" : "ERROR: not found\r\n"};
    }
    Result<platform::ToolRun> remove(std::string_view task) override {
        calls.push_back("delete " + std::string(task));
        if (!tool_starts)
            return Err("The system cannot find the file specified. (os error 2)");
        const bool existed = task_exists;
        task_exists = false;
        return platform::ToolRun{existed ? 0u : 1u, "", ""};
    }
    Result<platform::ToolRun> create(std::string_view task, std::string_view program) override {
        calls.push_back("create " + std::string(task) + " " + std::string(program));
        if (!tool_starts)
            return Err("The system cannot find the file specified. (os error 2)");
        if (create_result.exit_code == 0)
            task_exists = true;
        return create_result;
    }

    bool tool_starts = true;
    bool task_exists = false;
    platform::ToolRun create_result;
    Calls calls;
};

class FakeRegistry final : public platform::UserRegistry {
public:
    bool value_exists(std::string_view key, std::string_view name) override {
        calls->push_back("query_value");
        return key == kRunKey && name == kRunValue && run_value;
    }
    void delete_value(std::string_view key, std::string_view name) override {
        calls->push_back("delete_value");
        if (key == kRunKey && name == kRunValue)
            run_value = false;
    }
    bool run_value = false;
    Calls* calls = nullptr;
};

class AutostartTest : public ::testing::Test {
protected:
    AutostartTest() { registry->calls = &scheduler->calls; }
    Autostart autostart() {
        return Autostart(
            scheduler, registry, [this] { return exe; },
            [this](std::string_view line) { log.emplace_back(line); });
    }

    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
    Result<std::filesystem::path> exe = std::filesystem::path("/opt/Tol vex/\"tolvex\"");
    Calls log;
};

TEST_F(AutostartTest, EnabledWhenTheTaskExistsElseWhenTheRunValueDoes) {
    struct Case {
        const char* name;
        bool tool_starts, task, run_value, enabled;
        Calls calls;
    };
    const std::vector<Case> cases = {
        {"task", true, true, true, true, {"query TolvexVpnAutostart"}},
        {"no task, Run value", true, false, true, true, {"query TolvexVpnAutostart", "query_value"}},
        {"neither", true, false, false, false, {"query TolvexVpnAutostart", "query_value"}},
        {"tool missing, Run value", false, false, true, true, {"query TolvexVpnAutostart", "query_value"}},
        {"tool missing, no value", false, true, false, false, {"query TolvexVpnAutostart", "query_value"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scheduler->calls.clear();
        scheduler->tool_starts = c.tool_starts;
        scheduler->task_exists = c.task;
        registry->run_value = c.run_value;
        EXPECT_EQ(autostart().autostart_enabled(), c.enabled);
        EXPECT_EQ(scheduler->calls, c.calls);
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(AutostartTest, EnablingRemovesTheRunValueThenRecreatesTheTask) {
    registry->run_value = true;
    scheduler->task_exists = true;
    ASSERT_TRUE(autostart().autostart_set(true).ok());
    EXPECT_EQ(scheduler->calls, (Calls{"delete_value", "delete TolvexVpnAutostart",
                                       "create TolvexVpnAutostart /opt/Tol vex/\"tolvex\""}));
    EXPECT_EQ(log, (Calls{"autostart::create task TolvexVpnAutostart \u2192 \"/opt/Tol vex/tolvex\""}));
    EXPECT_TRUE(scheduler->task_exists);
    EXPECT_FALSE(registry->run_value);
}

TEST_F(AutostartTest, DisablingRemovesBothAndNeverFails) {
    for (bool tool_starts : {true, false}) {
        SCOPED_TRACE(tool_starts);
        scheduler->calls.clear();
        log.clear();
        scheduler->tool_starts = tool_starts;
        registry->run_value = true;
        ASSERT_TRUE(autostart().autostart_set(false).ok());
        EXPECT_EQ(scheduler->calls, (Calls{"delete TolvexVpnAutostart", "delete_value"}));
        EXPECT_EQ(log, (Calls{"autostart::disable"}));
        EXPECT_FALSE(registry->run_value);
    }
}

TEST_F(AutostartTest, CreationFailureTexts) {
    struct Case {
        const char* name;
        bool tool_starts;
        bool exe_known;
        platform::ToolRun run;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"exit code 1 with an error line",
         true,
         true,
         {1, "", "ERROR: Access is denied.\r\n"},
         "schtasks /Create failed (exit code: 1): ERROR: Access is denied.\r\n"},
        {"both outputs, standard error first, invalid bytes replaced",
         true,
         true,
         {2, "out\xFF\n", "err\n"},
         "schtasks /Create failed (exit code: 2): err\nout\xEF\xBF\xBD\n"},
        {"high bit set",
         true,
         true,
         {0x80070005, "", ""},
         "schtasks /Create failed (exit code: 0x80070005): "},
        {"tool does not start",
         false,
         true,
         {},
         "schtasks /Create: The system cannot find the file specified. (os error 2)"},
        {"own path unknown", true, false, {}, "current_exe: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scheduler->calls.clear();
        log.clear();
        scheduler->tool_starts = c.tool_starts;
        scheduler->create_result = c.run;
        exe = c.exe_known ? Result<std::filesystem::path>(std::filesystem::path("/t"))
                          : Result<std::filesystem::path>(Err("No such file or directory (os error 2)"));
        const auto result = autostart().create_autostart_task();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        if (!c.exe_known) {
            EXPECT_TRUE(scheduler->calls.empty()) << "the tool is not run";
            EXPECT_TRUE(log.empty());
        }
    }
}

TEST_F(AutostartTest, MigrationTurnsALoneRunValueIntoTheTask) {
    struct Case {
        const char* name;
        bool task, run_value;
        std::uint32_t create_exit;
        Calls calls;
        Calls log;
        bool run_value_after;
    };
    const std::vector<Case> cases = {
        {"task exists: untouched, even beside a Run value",
         true,
         true,
         0,
         {"query TolvexVpnAutostart"},
         {},
         true},
        {"neither: nothing", false, false, 0, {"query TolvexVpnAutostart", "query_value"}, {}, false},
        {"lone Run value migrates",
         false,
         true,
         0,
         {"query TolvexVpnAutostart", "query_value", "delete TolvexVpnAutostart",
          "create TolvexVpnAutostart /opt/Tol vex/\"tolvex\"", "delete_value"},
         {"autostart: миграция HKCU\\Run \u2192 планировщик (requireAdministrator)",
          "autostart::create task TolvexVpnAutostart \u2192 \"/opt/Tol vex/tolvex\""},
         false},
        {"failed creation keeps the Run value",
         false,
         true,
         1,
         {"query TolvexVpnAutostart", "query_value", "delete TolvexVpnAutostart",
          "create TolvexVpnAutostart /opt/Tol vex/\"tolvex\""},
         {"autostart: миграция HKCU\\Run \u2192 планировщик (requireAdministrator)",
          "autostart::create task TolvexVpnAutostart \u2192 \"/opt/Tol vex/tolvex\"",
          "autostart: миграция не удалась: schtasks /Create failed (exit code: 1): denied\n"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scheduler->calls.clear();
        log.clear();
        scheduler->task_exists = c.task;
        registry->run_value = c.run_value;
        scheduler->create_result = platform::ToolRun{c.create_exit, "", c.create_exit ? "denied\n" : ""};
        autostart().migrate_autostart();
        EXPECT_EQ(scheduler->calls, c.calls);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(registry->run_value, c.run_value_after);
    }
}

#ifndef _WIN32
// The real Linux layer: the XDG entry and the stand-in store, migrated end to end.
TEST(AutostartOnThisSystem, MigratesTheOlderRegistrationToTheUsersAutostartEntry) {
    testing::TempDir dir;
    testing::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", dir.path().string());
    const auto run_value = dir / "tolvex-registry" / "HKEY_CURRENT_USER" / "Software" / "Microsoft" /
                           "Windows" / "CurrentVersion" / "Run" / "Tolvex";
    testing::write_file(run_value, "old");
    Calls log;
    Autostart autostart(
        platform::system_task_scheduler(), platform::system_user_registry(),
        [] { return Result<std::filesystem::path>(std::filesystem::path("/opt/tolvex/tolvex")); },
        [&](std::string_view line) { log.emplace_back(line); });
    EXPECT_TRUE(autostart.autostart_enabled());
    autostart.migrate_autostart();
    EXPECT_FALSE(std::filesystem::exists(run_value));
    EXPECT_NE(testing::read_file(dir / "autostart" / "TolvexVpnAutostart.desktop")
                  .find("Exec=\"/opt/tolvex/tolvex\"\n"),
              std::string::npos);
    EXPECT_TRUE(autostart.autostart_enabled());
    EXPECT_EQ(log.size(), 2u);
    ASSERT_TRUE(autostart.autostart_set(false).ok());
    EXPECT_FALSE(autostart.autostart_enabled());
}
#endif

} // namespace
} // namespace tolvex
