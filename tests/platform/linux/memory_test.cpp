#include "platform/memory.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <latch>
#include <thread>
#include <vector>

namespace tolvex::platform {
namespace {

// The threads of a burst end together, so the process's first releases of free memory may come
// from several of them at once. Each child process is forked before its allocator was ever set
// up, as the test process is when run alone; under AddressSanitizer, calls at once crashed in
// glibc's lazy set-up in about one run of five.
TEST(MemoryDeathTest, ThreadsReleasingFreeMemoryAtOnceForTheFirstTimeAllFinish) {
    GTEST_FLAG_SET(death_test_style, "fast");
    constexpr int kRuns = 20;
    constexpr int kThreads = 8;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EXIT(
            {
                std::latch start(kThreads);
                std::vector<std::thread> threads;
                for (int i = 0; i < kThreads; ++i)
                    threads.emplace_back([&start] {
                        start.arrive_and_wait();
                        release_free_memory();
                    });
                for (auto& thread : threads)
                    thread.join();
                std::_Exit(0); // nothing else of the child runs, the leak check neither
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
} // namespace tolvex::platform
