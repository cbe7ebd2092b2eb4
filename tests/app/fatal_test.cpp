#include "app/bootstrap_log.h"
#include "app/fatal.h"
#include "core/command_task.h"
#include "fixtures/call_recorder.h"
#include "fixtures/death_test_folder.h"
#include "fixtures/probe_web_files.h"
#include "fixtures/temp_dir.h"
#include "shell/event_loop.h"
#include "shell/headless/headless_toolkit.h"

#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace tolvex {
namespace {

std::exception_ptr raised(const std::function<void()>& raise) {
    try {
        raise();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(FatalError, DescriptionNamesThePlaceAndTheMessage) {
    const auto line = __LINE__ + 1;
    const auto with_message = raised([] { fatal("unable to create thread with 8MiB stack"); });
    const std::string described = describe_failure(with_message);
    EXPECT_TRUE(
        described.starts_with("panicked at " + std::string(__FILE__) + ":" + std::to_string(line) + ":"))
        << described;
    EXPECT_TRUE(described.ends_with(":\nunable to create thread with 8MiB stack")) << described;

    const std::string bare = describe_failure(raised([] { fatal(""); }));
    EXPECT_EQ(bare.find('\n'), std::string::npos) << bare;

    EXPECT_EQ(describe_failure(raised([] { throw std::runtime_error("boom"); })),
              "panicked at an unknown place:\nboom");
    EXPECT_EQ(describe_failure(raised([] { throw 7; })), "panicked at an unknown place");
}

// An escaped fatal error on any thread ends the process with 101 after one bootstrap entry.
TEST(FatalErrorDeathTest, EscapedFailureIsRecordedAndEndsTheProcessWith101) {
    // The child writes into the folder this test made.
    GTEST_FLAG_SET(death_test_style, "fast");
    const testing::DeathTestFolder shared("TOLVEX_TEST_FATAL_FOLDER");
    const std::filesystem::path& folder = shared.path();
    EXPECT_EXIT(
        {
            configure_bootstrap_log(
                folder, [] { return std::chrono::system_clock::time_point(std::chrono::seconds(9)); });
            install_fatal_error_hook();
            std::thread([] { fatal("tray-icon-color.png invalid"); }).join();
        },
        ::testing::ExitedWithCode(101), "^$");
    const std::string log = testing::read_file(folder / "tolvex-bootstrap.log");
    EXPECT_TRUE(log.starts_with("[9] PANIC: panicked at ")) << log;
    EXPECT_TRUE(log.ends_with(":\ntray-icon-color.png invalid\n")) << log;
}

// A failed setup is recorded as every fatal error is: the place in the shell that raised it, then
// the failure, and the process ends with 101.
TEST(FatalErrorDeathTest, AFailedSetupIsRecordedWithThePlaceThatRaisedIt) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const testing::DeathTestFolder shared("TOLVEX_TEST_FATAL_SETUP_FOLDER");
    const std::filesystem::path& folder = shared.path();
    const shell::AppContext context = shell::generated_context(shell::probe_web_files());
    EXPECT_EXIT(
        {
            configure_bootstrap_log(
                folder, [] { return std::chrono::system_clock::time_point(std::chrono::seconds(9)); });
            AppHandle app(Deployment{}, platform::Paths{});
            shell::HeadlessToolkit toolkit;
            auto shell = shell::Shell::create(app, context, toolkit, nullptr);
            shell::EventLoopHooks hooks;
            hooks.setup = [](shell::Shell&) -> Result<void> { return Err("no display"); };
            hooks.on_fatal = record_fatal_failure;
            shell::run_shell(*shell, toolkit, hooks);
        },
        ::testing::ExitedWithCode(101), "^$");
    const std::string log = testing::read_file(folder / "tolvex-bootstrap.log");
    EXPECT_TRUE(std::regex_match(
        log, std::regex(R"(\[9\] PANIC: panicked at [^\n]*shell[/\\]event_loop\.cpp:[1-9]\d*:[1-9]\d*:\n)"
                        R"(setup failed: no display\n)")))
        << log;
}

// The hook installed as at start-up, writing into a folder of the test's own.
class FatalErrorHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        configure_bootstrap_log(
            dir_.path(), [] { return std::chrono::system_clock::time_point(std::chrono::seconds(9)); });
        install_fatal_error_hook();
    }

    void TearDown() override {
        std::set_terminate(previous_terminate_);
        runtime::set_fault_hook(nullptr);
        configure_bootstrap_log({});
    }

    std::string bootstrap_log() const { return testing::read_file(dir_ / "tolvex-bootstrap.log"); }

    testing::TempDir dir_;
    AppHandle app_{Deployment{}, platform::Paths{}};

private:
    std::terminate_handler previous_terminate_ = std::get_terminate();
};

// A fault inside a blocking job is recorded, and the call still gets the join-failure text.
TEST_F(FatalErrorHookTest, AFaultInAJobIsRecordedAndTheCallIsAnswered) {
    const auto line = __LINE__ + 3;
    auto failing_command = [](IpcCall call) {
        run_command(std::move(call), [](const ArgReader&, const AppHandle& app) -> Result<std::string> {
            return await_job(app, []() -> Result<std::string> { fatal("rule-set cache unreadable"); });
        });
    };
    const testing::CommandReply reply = testing::invoke(failing_command, app_, "refresh", "{}");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.count, 1);
    EXPECT_TRUE(std::regex_match(reply.text,
                                 std::regex(R"(task \d+ panicked with message "rule-set cache unreadable")")))
        << reply.text;
    const std::string log = bootstrap_log();
    EXPECT_TRUE(
        log.starts_with("[9] PANIC: panicked at " + std::string(__FILE__) + ":" + std::to_string(line) + ":"))
        << log;
    EXPECT_TRUE(log.ends_with(":\nrule-set cache unreadable\n")) << log;
}

// A fault that ends a task is recorded; the process and the runtime go on.
TEST_F(FatalErrorHookTest, AFaultInATaskIsRecordedAndEndsOnlyThatTask) {
    app_.runtime().spawn([] { throw std::runtime_error("tray state lost"); });
    app_.runtime().wait_idle();
    EXPECT_EQ(bootstrap_log(), "[9] PANIC: panicked at an unknown place:\ntray state lost\n");
    EXPECT_EQ(*app_.runtime().spawn_blocking([] { return 5; }).join(), 5);
}

} // namespace
} // namespace tolvex
