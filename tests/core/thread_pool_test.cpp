#include "core/thread_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvex::runtime {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 20s; // only ever reached when something is broken

// Work items that record their start and then hold their thread until the test lets them end.
class Gate {
public:
    void pass(int item) {
        std::unique_lock lock(mutex_);
        started_.push_back(item);
        changed_.notify_all();
        changed_.wait(lock, [this] { return allowed_ > 0; });
        --allowed_;
        ++finished_;
        changed_.notify_all();
    }

    void allow(int items) {
        std::lock_guard lock(mutex_);
        allowed_ += items;
        changed_.notify_all();
    }

    // The items started so far, once there are at least `count`.
    std::vector<int> started(std::size_t count) {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return started_.size() >= count; }))
            << "only " << started_.size() << " of " << count << " items started";
        return started_;
    }

    void wait_finished(int count) {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return finished_ >= count; }));
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> started_;
    int allowed_ = 0;
    int finished_ = 0;
};

// Counts how often it was destroyed, so a test sees work dropped unrun.
struct DropCounter {
    explicit DropCounter(std::shared_ptr<std::atomic<int>> drops) : drops_(std::move(drops)) {}
    DropCounter(const DropCounter&) = delete;
    ~DropCounter() { ++*drops_; }

private:
    std::shared_ptr<std::atomic<int>> drops_;
};

void wait_for_threads(const ThreadPool& pool, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (pool.threads() != count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pool.threads(), count);
}

// Lets the keep-alive time pass `times` over, timed by the pool's own keep-alive: a pool of one
// thread that may not stay ends once idle that long, so each end shows the time has gone by.
void let_keep_alive_pass(std::chrono::milliseconds keep_alive, int times) {
    for (int i = 0; i < times; ++i) {
        ThreadPool clock({1, keep_alive, 0});
        std::promise<void> ran;
        clock.submit([&ran] { ran.set_value(); });
        ran.get_future().wait();
        wait_for_threads(clock, 0);
    }
}

TEST(ThreadPool, OneThreadRunsTheWorkInTheOrderItCame) {
    ThreadPool pool({1, 1min});
    std::mutex mutex;
    std::vector<int> order;
    Gate gate;
    for (int i = 0; i < 50; ++i)
        pool.submit([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    pool.submit([&] { gate.pass(50); });
    gate.allow(1);
    gate.wait_finished(1);
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[i] = i;
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, expected);
}

TEST(ThreadPool, ThreadsStayAtTheCapAndQueuedWorkStartsInOrderAsThreadsFree) {
    ThreadPool pool({3, 1min});
    Gate gate;
    constexpr int kItems = 10;
    for (int i = 0; i < kItems; ++i)
        pool.submit([&gate, i] { gate.pass(i); });
    EXPECT_EQ(pool.threads(), 3u);
    auto first = gate.started(3);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<int>{0, 1, 2}));

    for (int next = 3; next < kItems; ++next) {
        SCOPED_TRACE(next);
        gate.allow(1);
        EXPECT_EQ(gate.started(next + 1).back(), next) << "a queued item was passed over";
        EXPECT_EQ(pool.threads(), 3u);
    }
    gate.allow(3);
    gate.wait_finished(kItems);
}

// A burst's threads end once idle for the keep-alive time, all but the kept ones; new work then
// finds the kept threads first and starts threads beyond them only as it needs.
TEST(ThreadPool, TheThreadsOfABurstEndButTheKeptOnes) {
    for (const std::size_t kept : {0u, 2u}) {
        SCOPED_TRACE(kept);
        ThreadPool pool({5, 50ms, kept});
        Gate gate;
        for (int i = 0; i < 5; ++i)
            pool.submit([&gate, i] { gate.pass(i); });
        EXPECT_EQ(pool.threads(), 5u);
        gate.allow(5);
        gate.wait_finished(5);
        wait_for_threads(pool, kept);
        let_keep_alive_pass(50ms, 4);
        EXPECT_EQ(pool.threads(), kept);

        const int more = static_cast<int>(kept) + 1;
        for (int i = 5; i < 5 + more; ++i)
            pool.submit([&gate, i] { gate.pass(i); });
        EXPECT_EQ(pool.threads(), kept + 1);
        gate.allow(more);
        gate.wait_finished(5 + more);
        wait_for_threads(pool, kept);
    }
}

// Work that comes one item at a time, further apart than the keep-alive time (as the connection
// screen's status call every 3 s), finds the same thread each time.
TEST(ThreadPool, AKeptThreadServesWorkThatComesNowAndThen) {
    ThreadPool pool({4, 20ms, 1});
    std::vector<std::thread::id> served;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::promise<std::thread::id> ran;
        pool.submit([&ran] { ran.set_value(std::this_thread::get_id()); });
        served.push_back(ran.get_future().get());
        let_keep_alive_pass(20ms, 5);
        EXPECT_EQ(pool.threads(), 1u);
    }
    EXPECT_EQ(served[1], served[0]);
    EXPECT_EQ(served[2], served[0]);
}

// A thread notes its end through the destructor of its thread-local value.
std::promise<void>* thread_ended = nullptr;
struct NotesThreadEnd {
    ~NotesThreadEnd() { thread_ended->set_value(); }
};

TEST(ThreadPool, AKeptThreadEndsWithItsPool) {
    std::promise<void> ended;
    thread_ended = &ended;
    auto pool = std::make_unique<ThreadPool>(PoolLimits{2, 1min, 1});
    std::promise<void> ran;
    pool->submit([&ran] {
        thread_local NotesThreadEnd note;
        (void)note;
        ran.set_value();
    });
    ran.get_future().get();
    pool.reset();
    EXPECT_EQ(ended.get_future().wait_for(kPatience), std::future_status::ready);
}

TEST(ThreadPool, ShutdownDropsTheQueuedWorkAndLetsTheRunningWorkFinish) {
    auto pool = std::make_unique<ThreadPool>(PoolLimits{1, 1min});
    Gate gate;
    auto drops = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> queued_ran{0};
    pool->submit([&gate] { gate.pass(0); });
    gate.started(1);
    for (int i = 0; i < 2; ++i)
        pool->submit([counter = std::make_shared<DropCounter>(drops), &queued_ran] { ++queued_ran; });

    pool.reset();
    EXPECT_EQ(*drops, 2) << "the queued work was not dropped";
    gate.allow(1);
    gate.wait_finished(1);
    EXPECT_EQ(queued_ran, 0);
}

} // namespace
} // namespace tolvex::runtime
