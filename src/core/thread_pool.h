#pragma once
// A pool of threads made on demand up to a cap. Work starts in the order it was submitted and
// waits in the queue while every thread is busy. The first threads, up to the kept number, stay
// when idle, so that work that comes now and then finds a thread; any other thread left idle for
// the keep-alive time ends, so the threads of a burst go away after it, handing the allocator's
// free memory back to the system as they go. Any thread may submit; work must not throw.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace tolvex::runtime {

struct PoolLimits {
    std::size_t max_threads;
    std::chrono::milliseconds keep_alive;
    std::size_t kept_threads = 0; // idle threads that stay until the pool ends
};

class ThreadPool {
public:
    explicit ThreadPool(PoolLimits limits);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // Drops the queued work unrun and lets the idle threads end, the kept ones too. Does not wait:
    // work that runs finishes on its thread, which ends after it.
    ~ThreadPool();

    // Queues `work` and wakes an idle thread, or starts one while the cap allows. When no thread
    // can be started and none is left to take the queue, the queued work is dropped unrun.
    void submit(std::function<void()> work);

    // Threads alive now, busy or idle.
    std::size_t threads() const;

private:
    struct State;
    static void serve(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace tolvex::runtime
