#include "app/bootstrap_log.h"
#include "app/fatal.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>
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
    // Forked, so that the child writes into the folder this test made.
    GTEST_FLAG_SET(death_test_style, "fast");
    testing::TempDir dir;
    EXPECT_EXIT(
        {
            configure_bootstrap_log(
                dir.path(), [] { return std::chrono::system_clock::time_point(std::chrono::seconds(9)); });
            install_fatal_error_hook();
            std::thread([] { fatal("tray-icon-color.png invalid"); }).join();
        },
        ::testing::ExitedWithCode(101), "^$");
    const std::string log = testing::read_file(dir / "tolvex-bootstrap.log");
    EXPECT_TRUE(log.starts_with("[9] PANIC: panicked at ")) << log;
    EXPECT_TRUE(log.ends_with(":\ntray-icon-color.png invalid\n")) << log;
}

} // namespace
} // namespace tolvex
