/*
 * Checks run_on_thread: the body runs on a thread other than the caller's, with at least the stack
 * asked for and with the given name; an exception thrown in the body is rethrown to the caller;
 * and a stack the system cannot give yields false without running the body.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace tolvex::platform {
namespace {

TEST(Thread, RunsTheBodyOnANamedThreadWithTheStackAskedFor) {
    std::size_t stack = 0;
    char name[16] = {};
    std::thread::id id;
    // Asks for an 8 MiB stack and a name longer than a Linux thread name can hold.
    ASSERT_TRUE(run_on_thread(8 * 1024 * 1024, "tolvex-context-build", [&] {
        pthread_attr_t attr;
        // pthread_getattr_np reports the attributes of the running thread, its actual stack size
        // among them.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        pthread_getname_np(pthread_self(), name, sizeof name);
        id = std::this_thread::get_id();
    }));
    // The check is at least, not equal, because the system may round the stack size up.
    EXPECT_GE(stack, 8u * 1024 * 1024);
    // A Linux thread name holds 15 bytes plus the terminator, so the 20-character name is cut to
    // its first 15.
    EXPECT_STREQ(name, "tolvex-context-");
    EXPECT_TRUE(id != std::this_thread::get_id());
}

TEST(Thread, FailureInsideComesBackToTheCaller) {
    EXPECT_THROW((void)run_on_thread(1 << 20, "t", [] { throw std::logic_error("broken"); }),
                 std::logic_error);
}

TEST(Thread, ImpossibleStackMeansNoThread) {
    bool ran = false;
    // A 1-byte stack is below PTHREAD_STACK_MIN, so no thread is made and the body never runs.
    EXPECT_FALSE(run_on_thread(1, "t", [&] { ran = true; }));
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace tolvex::platform
