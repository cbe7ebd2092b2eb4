#include "core/runtime.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace tolvex::runtime {
namespace {

TEST(RuntimeJob, ReturnsTheJobsValue) {
    Runtime rt;
    auto job = rt.spawn_blocking([] { return std::string("done"); });
    auto result = job.join();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, "done");
}

TEST(RuntimeJob, ThrowingJobGivesTheJoinFailureText) {
    Runtime rt;
    struct Case {
        std::function<int()> work;
        std::string expected_suffix;
    };
    const std::vector<Case> cases = {
        {[]() -> int { throw std::runtime_error("boom \"x\"\n"); },
         " panicked with message \"boom \\\"x\\\"\\n\""},
        {[]() -> int { throw 42; }, " panicked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected_suffix);
        auto job = rt.spawn_blocking(c.work);
        auto result = job.join();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "task " + std::to_string(job.id()) + c.expected_suffix);
    }
}

TEST(RuntimeJob, IdsAreDistinct) {
    Runtime rt;
    auto a = rt.spawn_blocking([] { return 1; });
    auto b = rt.spawn_blocking([] { return 2; });
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(*a.join() + *b.join(), 3);
}

TEST(RuntimeTask, EscapingExceptionDoesNotEndTheProgram) {
    Runtime rt;
    rt.spawn([] { throw std::runtime_error("lost"); });
    std::atomic<bool> ran{false};
    rt.spawn([&] { ran = true; });
    rt.wait_idle();
    EXPECT_TRUE(ran);
}

TEST(RuntimeText, CancelledJob) {
    EXPECT_EQ(cancelled_text(7), "task 7 was cancelled");
}

} // namespace
} // namespace tolvex::runtime
