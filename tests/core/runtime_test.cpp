#include "core/runtime.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tolvex::runtime {
namespace {

using namespace std::chrono_literals;

constexpr PoolLimits kTwoThreads{2, std::chrono::minutes(1)};

TEST(RuntimeJob, ReturnsTheJobsValue) {
    Runtime rt;
    auto job = rt.spawn_blocking([] { return std::string("done"); });
    auto result = job.join();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, "done");
}

// A job run in place on the calling thread ends as the same job spawned and joined does.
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

        auto in_place = rt.run_blocking(c.work);
        ASSERT_FALSE(in_place.ok());
        const std::string& text = in_place.error();
        EXPECT_TRUE(text.starts_with("task ") && !text.starts_with("task " + std::to_string(job.id()) + " "))
            << text;
        EXPECT_TRUE(text.ends_with(c.expected_suffix)) << text;
    }
}

TEST(RuntimeJob, AJobRunInPlaceRunsOnTheCallingThread) {
    Runtime rt;
    EXPECT_EQ(*rt.run_blocking([] { return std::this_thread::get_id(); }), std::this_thread::get_id());
    EXPECT_TRUE(rt.run_blocking([] {}).ok());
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

// Every task holds its thread while it waits for its job: with both pools at their cap, the jobs
// still run and every task gets its value.
TEST(RuntimeTask, TasksWaitingOnJobsAtTheCapDoNotStarveThem) {
    Runtime rt(kTwoThreads, kTwoThreads);
    constexpr int kTasks = 20;
    std::atomic<int> joined{0};
    std::promise<void> all_joined;
    for (int i = 0; i < kTasks; ++i)
        rt.spawn([&, i] {
            auto value = rt.spawn_blocking([i] { return i; }).join();
            EXPECT_EQ(*value, i);
            if (++joined == kTasks)
                all_joined.set_value();
        });
    ASSERT_EQ(all_joined.get_future().wait_for(20s), std::future_status::ready)
        << joined << " of " << kTasks << " tasks got their job's value";
    rt.wait_idle();
}

TEST(RuntimeJob, WaitIdleWaitsForQueuedJobsToo) {
    Runtime rt(kTwoThreads, {1, std::chrono::minutes(1)});
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> ran{0};
    auto first = rt.spawn_blocking([gate, &ran] {
        gate.wait();
        ++ran;
    });
    auto queued = rt.spawn_blocking([&ran] { ++ran; });
    auto idle = std::async(std::launch::async, [&rt] { rt.wait_idle(); });
    release.set_value();
    idle.get();
    EXPECT_EQ(ran, 2);
}

// Destroying the runtime drops the jobs still queued, whose joiners get the cancelled text; the
// job that runs finishes with its value.
TEST(RuntimeJob, ShutdownCancelsQueuedJobs) {
    auto rt = std::make_unique<Runtime>(kTwoThreads, PoolLimits{1, std::chrono::minutes(1)});
    std::promise<void> started;
    std::promise<void> release;
    auto running = rt->spawn_blocking([&] {
        started.set_value();
        release.get_future().wait();
        return 1;
    });
    auto queued = rt->spawn_blocking([] { return 2; });
    started.get_future().wait();
    rt.reset();
    auto dropped = queued.join();
    ASSERT_FALSE(dropped.ok());
    EXPECT_EQ(dropped.error(), "task " + std::to_string(queued.id()) + " was cancelled");
    release.set_value();
    EXPECT_EQ(*running.join(), 1);
}

// The fault hook sees each fault once, on the failing thread, before the job's joiner does.
std::mutex seen_mutex;
std::vector<std::string> seen_faults;

void record_fault(const std::exception_ptr& fault) {
    std::lock_guard lock(seen_mutex);
    seen_faults.push_back(panic_text(0, fault));
}

TEST(RuntimeFault, EveryFaultReachesTheHookBeforeTheJoinerSeesIt) {
    seen_faults.clear();
    const FaultHook previous = set_fault_hook(record_fault);
    Runtime rt;
    const std::string job_fault = "task 0 panicked with message \"job broke\"";
    auto job = rt.spawn_blocking([]() -> int { throw std::runtime_error("job broke"); });
    EXPECT_FALSE(job.join().ok());
    EXPECT_FALSE(rt.run_blocking([]() -> int { throw std::runtime_error("job broke"); }).ok());
    {
        std::lock_guard lock(seen_mutex);
        EXPECT_EQ(seen_faults, (std::vector<std::string>{job_fault, job_fault}));
    }
    rt.spawn([] { throw 7; });
    rt.spawn([] {});
    rt.wait_idle();
    set_fault_hook(previous);
    std::lock_guard lock(seen_mutex);
    EXPECT_EQ(seen_faults, (std::vector<std::string>{job_fault, job_fault, "task 0 panicked"}));
}

TEST(RuntimeText, CancelledJob) {
    EXPECT_EQ(cancelled_text(7), "task 7 was cancelled");
}

} // namespace
} // namespace tolvex::runtime
