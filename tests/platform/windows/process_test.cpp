#include "base/path_text.h"
#include "fixtures/death_test_folder.h"
#include "fixtures/eventually.h"
#include "fixtures/inheritable_pipe.h"
#include "fixtures/scoped_env.h"
#include "fixtures/standin_engine/standin.h"
#include "fixtures/standin_tool/provided.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"
#include "platform/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <windows.h>
// Declared by tlhelp32.h on top of windows.h.
#include <tlhelp32.h>

namespace tolvex::platform {
namespace {

using testing::eventually;

// The test programs the build puts beside the test executable.
std::filesystem::path beside_tests(const wchar_t* name) {
    return current_exe()->parent_path() / name;
}

bool has_visible_window(Pid pid) {
    struct Search {
        Pid pid;
        bool found = false;
    } search{pid};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->pid && IsWindowVisible(window))
                s->found = true;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Each argument as the child's C runtime reads it back from the command line built for it.
TEST(WindowsCommandLine, EveryArgumentReadsBackInTheChildsRuntime) {
    const std::vector<std::string> args = {"plain",
                                           "with space",
                                           "",
                                           "quote\"inside",
                                           "trailing\\",
                                           "back\\\\slashes\\\"quoted",
                                           "\\\\server\\share\\",
                                           "tab\there",
                                           "\"",
                                           "Кириллица и пробел"};
    testing::TempDir dir;
    const auto output = dir / "arguments.json";
    const auto spawned = spawn_in_new_group(beside_tests(L"tolvex-standin-tool.exe"), args, output);
    ASSERT_TRUE(spawned.ok()) << spawned.error;
    ASSERT_TRUE(eventually([&] { return !process_alive(spawned.pid); }));
    EXPECT_EQ(nlohmann::json::parse(testing::read_file(output), nullptr, false), nlohmann::json(args));
}

// The engine in a folder of Cyrillic letters: started without a window, found alive and by its
// name, its log read while it holds it open, ended by taskkill.
TEST(WindowsEngineProcess, StartsWithoutAWindowAndEndsThroughTaskkill) {
    testing::TempDir dir;
    const auto folder = dir / "Журналы";
    ASSERT_FALSE(create_folders(folder));
    const auto log = folder / "tolvex-singbox.log";
    const auto config = folder / "config.json";
    testing::write_file(config, nlohmann::json{{"log", {{"output", path_text(log)}}}}.dump());

    const auto spawned = spawn_in_new_group(beside_tests(L"sing-box.exe"), {"run", "-c", path_text(config)},
                                            folder / "engine-output.log");
    ASSERT_TRUE(spawned.ok()) << spawned.error;
    ASSERT_TRUE(eventually([&] {
        return read_file_shared(log).value_or("").find(testing::standin::kStartedLine) != std::string::npos;
    })) << testing::read_file(folder / "engine-output.log");
    EXPECT_TRUE(process_alive(spawned.pid));
    const auto image = process_image(spawned.pid);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->executable, path_text(beside_tests(L"sing-box.exe")));
    EXPECT_FALSE(image->arguments) << "Windows shows no other process's command line";
    EXPECT_FALSE(has_visible_window(spawned.pid));
    EXPECT_FALSE(has_visible_window(current_pid())) << "the console the program allocated stays hidden";

    force_kill(spawned.pid);
    EXPECT_TRUE(eventually([&] { return !process_alive(spawned.pid); }));
    EXPECT_EQ(read_file_shared(log).value_or("").find(testing::standin::kStoppedLine), std::string::npos)
        << "killed, not stopped";
}

// An engine started while another thread hands a tool its pipe keeps none of it: a stop waiting
// for that tool's output would otherwise wait as long as the engine runs.
TEST(WindowsEngineProcess, TheEngineGetsItsLogAndNoOtherHandleOfTheProgram) {
    testing::TempDir dir;
    const auto log = dir / "tolvex-singbox.log";
    testing::write_file(dir / "config.json", nlohmann::json{{"log", {{"output", path_text(log)}}}}.dump());
    testing::InheritablePipe tools_pipe;
    const auto spawned =
        spawn_in_new_group(beside_tests(L"sing-box.exe"), {"run", "-c", path_text(dir / "config.json")},
                           dir / "engine-output.log");
    ASSERT_TRUE(spawned.ok()) << spawned.error;
    ASSERT_TRUE(eventually([&] {
        return read_file_shared(log).value_or("").find(testing::standin::kStartedLine) != std::string::npos;
    }));
    EXPECT_FALSE(tools_pipe.held_elsewhere());
    force_kill(spawned.pid);
    EXPECT_TRUE(eventually([&] { return !process_alive(spawned.pid); }));
}

// Whether the process's threads are all suspended: each is suspended once more and let go again,
// the count from before telling.
bool suspended(Pid pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int threads = 0;
    int held = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid)
            continue;
        ++threads;
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            const DWORD before = SuspendThread(thread);
            if (before != static_cast<DWORD>(-1)) {
                held += before > 0 ? 1 : 0;
                ResumeThread(thread);
            }
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
    return threads > 0 && held == threads;
}

// The child runs only once the step before its run has succeeded: until then it is started
// suspended, and a failed step ends it unrun, with the step's error.
TEST(WindowsEngineProcess, TheChildRunsOnlyOnceTheStepBeforeItsRunSucceeded) {
    struct Case {
        const char* name;
        bool step_succeeds;
    };
    const std::vector<Case> cases{{"the step succeeds", true}, {"the step fails", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto output = dir / "arguments.json";
        bool held = false;
        const auto spawned = spawn_in_new_group(beside_tests(L"tolvex-standin-tool.exe"), {"ran"}, output,
                                                [&](Pid pid) -> Result<void> {
                                                    held = process_alive(pid) && suspended(pid);
                                                    if (!c.step_succeeds)
                                                        return Err("not recorded");
                                                    return {};
                                                });
        EXPECT_TRUE(held) << "the child ran before the step";
        if (c.step_succeeds) {
            ASSERT_TRUE(spawned.ok()) << spawned.error;
            ASSERT_TRUE(eventually([&] { return !process_alive(spawned.pid); }));
            EXPECT_EQ(testing::read_file(output), R"(["ran"])");
        } else {
            EXPECT_FALSE(spawned.ok());
            EXPECT_TRUE(spawned.held_back);
            EXPECT_EQ(spawned.error, "not recorded");
            EXPECT_FALSE(process_alive(spawned.pid)) << "ended before the spawn returned";
            EXPECT_EQ(testing::read_file(output), "");
        }
    }
}

// A program that ends while its child is held (killed between the start and its record) leaves
// a child that ends with it and never runs.
TEST(WindowsEngineProcessDeathTest, AChildWhoseProgramEndsBeforeItRunsNeverRuns) {
    const testing::DeathTestFolder shared("TOLVEX_TEST_HELD_CHILD_FOLDER");
    const auto output = shared.path() / "arguments.json";
    const auto child_pid = shared.path() / "child.pid";
    EXPECT_EXIT(
        {
            (void)spawn_in_new_group(beside_tests(L"tolvex-standin-tool.exe"), {"ran"}, output,
                                     [&](Pid pid) -> Result<void> {
                                         testing::write_file(child_pid, std::to_string(pid));
                                         TerminateProcess(GetCurrentProcess(), 9);
                                         return {};
                                     });
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(9), "");
    const std::string pid_text = testing::read_file(child_pid);
    ASSERT_FALSE(pid_text.empty());
    const auto pid = static_cast<Pid>(std::stoul(pid_text));
    EXPECT_TRUE(eventually([&] { return !process_alive(pid); })) << "the held child outlived its program";
    EXPECT_EQ(testing::read_file(output), "") << "the child ran";
}

// An engine that kills its program as soon as it runs finds itself recorded already: the step
// before its run (the program's record of it) came first.
TEST(WindowsEngineProcessDeathTest, AnEngineThatKillsItsProgramAtOnceWasRecordedBefore) {
    const testing::DeathTestFolder shared("TOLVEX_TEST_KILLED_PROGRAM_FOLDER");
    const auto log = shared.path() / "tolvex-singbox.log";
    const auto config = shared.path() / "config.json";
    const auto record = shared.path() / "tolvex.pid";
    if (shared.made_here())
        testing::write_file(config, nlohmann::json{{"log", {{"output", path_text(log)}}},
                                                   {"standin", {{"kill_parent", true}}}}
                                        .dump());
    EXPECT_EXIT(
        {
            (void)spawn_in_new_group(beside_tests(L"sing-box.exe"), {"run", "-c", path_text(config)},
                                     shared.path() / "engine-output.log", [&](Pid pid) -> Result<void> {
                                         return write_file_atomically(record, std::to_string(pid));
                                     });
            // The engine ends this program long before this wait is over.
            Sleep(20000);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(9), "");
    const std::string recorded = testing::read_file(record);
    ASSERT_FALSE(recorded.empty()) << "the engine ran unrecorded";
    const auto pid = static_cast<Pid>(std::stoul(recorded));
    ASSERT_TRUE(eventually([&] {
        return read_file_shared(log).value_or("").find(testing::standin::kStartedLine) != std::string::npos;
    }));
    EXPECT_TRUE(process_alive(pid)) << "the engine outlives its program";
    force_kill(pid);
    EXPECT_TRUE(eventually([&] { return !process_alive(pid); }));
}

TEST(WindowsEngineProcess, ExecutablePathAndRefusedTargets) {
    const auto self = process_image(current_pid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->executable, path_text(*current_exe()));
    EXPECT_EQ(path_style(), PathStyle::Windows);
    EXPECT_FALSE(process_image(4294967295u));
    EXPECT_FALSE(process_alive(4294967295u));
    // Pid 0 would address every process on the console, this program's own included.
    EXPECT_FALSE(send_break(0));
    EXPECT_FALSE(send_break(current_pid()));
    force_kill(0);
    force_kill(current_pid());
    EXPECT_TRUE(process_alive(current_pid()));
}

// Wine has no pnputil: a stand-in in the system folder answers as it would, with noise on its
// standard error that must stay out of the listing.
class StandinPnputil : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t system[MAX_PATH];
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        ASSERT_TRUE(length > 0 && length < MAX_PATH);
        tool_ = std::filesystem::path(std::wstring(system, length)) / L"pnputil.exe";
        const auto standin = beside_tests(L"tolvex-standin-tool.exe");
        // A stand-in left there by a run that was cut short is this test's own.
        if (std::filesystem::exists(tool_) && testing::read_file(tool_) != testing::read_file(standin)) {
            if (testing::wine_tier_provides_standins())
                FAIL() << "the Wine tier's prefix has a pnputil of its own, where the stand-in belongs";
            GTEST_SKIP() << "this system has a pnputil of its own";
        }
        std::filesystem::copy_file(standin, tool_, std::filesystem::copy_options::overwrite_existing);
        installed_ = true;
    }
    void TearDown() override {
        std::error_code ignored;
        if (installed_)
            std::filesystem::remove(tool_, ignored);
    }

private:
    std::filesystem::path tool_;
    bool installed_ = false;
};

// One test, so that no other process of the tier finds the stand-in meanwhile.
TEST_F(StandinPnputil, TheListingIsTheStandardOutputAloneAndDeviceCallsReportTheirExitCode) {
    const std::string listing = "Instance ID:                SWD\\Wintun\\{6BA24B3E-1}\r\n"
                                "Device Description:         Wintun Userspace Tunnel\r\n"
                                "Instance ID:                PCI\\VEN_8086&DEV_100E\\3&1\r\n"
                                "Instance ID:                swd\\wintun\\{77E1A0D2-2}  \r\n";
    {
        testing::ScopedEnv env;
        env.set("TOLVEX_STANDIN_TOOL_STDOUT", listing)
            .set("TOLVEX_STANDIN_TOOL_STDERR", "Instance ID: SWD\\WINTUN\\{FROM-STANDARD-ERROR}\r\n");
        const auto scan = scan_tun_adapters("tolvex-tun");
        ASSERT_TRUE(scan);
        EXPECT_EQ(scan->tool, "pnputil");
        EXPECT_EQ(scan->listing, listing);
        EXPECT_EQ(scan->ids,
                  (std::vector<std::string>{"SWD\\Wintun\\{6BA24B3E-1}", "swd\\wintun\\{77E1A0D2-2}"}));
    }

    const std::string id = "SWD\\Wintun\\{6BA24B3E-1}";
    const auto restarted = restart_tun_adapter(id);
    EXPECT_TRUE(restarted.ok());
    EXPECT_EQ(restarted.output, nlohmann::json({"/restart-device", id}).dump());

    testing::ScopedEnv env;
    env.set("TOLVEX_STANDIN_TOOL_EXIT", "3010");
    const auto removed = remove_tun_adapter(id);
    EXPECT_TRUE(removed.ran);
    EXPECT_EQ(removed.exit_code, 3010);
    EXPECT_FALSE(removed.ok());
    EXPECT_EQ(removed.output, nlohmann::json({"/remove-device", id}).dump());
}

} // namespace
} // namespace tolvex::platform
