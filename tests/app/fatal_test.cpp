#include "app/bootstrap_log.h"
#include "app/fatal.h"
#include "base/path_text.h"
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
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
    // The child writes into the folder this test made: forked on Linux, it shares it; on Windows
    // it is this program started again, and finds the folder in the environment it inherits.
    GTEST_FLAG_SET(death_test_style, "fast");
    constexpr const char* kFolderVariable = "TOLVEX_TEST_FATAL_FOLDER";
    std::optional<testing::TempDir> dir;
    testing::ScopedEnv env;
    if (!std::getenv(kFolderVariable)) {
        dir.emplace();
        env.set(kFolderVariable, path_text(dir->path()));
    }
    const std::filesystem::path folder = utf8_path(std::getenv(kFolderVariable));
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

} // namespace
} // namespace tolvex
