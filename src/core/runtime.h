#pragma once
// The task runtime: asynchronous tasks (one per IPC call of an asynchronous command) on a task
// pool, and the blocking jobs for the network and process work they wait on, on a blocking pool
// or on the waiting task's own thread; each pool a bounded ThreadPool.
// No deadlock: a job never waits on the runtime, and a task waits only for a job, which runs on
// its own pool or on the task's thread, so tasks that fill their pool cannot starve their jobs.
// Any thread may spawn. A job that throws ends with the join-failure text instead of a value.

#include "base/result.h"
#include "core/thread_pool.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

namespace tolvex::runtime {

// "task {id} panicked with message \"...\"", "task {id} panicked" or "task {id} was cancelled".
std::string panic_text(std::uint64_t task_id, const std::exception_ptr& fault);
std::string cancelled_text(std::uint64_t task_id);

// Receives every exception that ends a task or a job, on the failing thread and before the job's
// joiner sees it. Process-wide, like the terminate handler; returns the hook it replaces.
using FaultHook = void (*)(const std::exception_ptr& fault);
FaultHook set_fault_hook(FaultHook hook);

// A call waits about 200 ms on the service, so 1,000 calls a second keep some 200 tasks busy,
// each running its own job; the caps leave room for two and a half times that, and a task that
// hands its job to the blocking pool finds as much room there. One thread of each pool stays for
// the calls that come one at a time, such as the connection screen's status every 3 s; the
// others end after 3 s idle, so a burst's threads and their stacks are gone soon after it.
inline constexpr PoolLimits kTaskPoolLimits{512, std::chrono::seconds(3), 1};
inline constexpr PoolLimits kBlockingPoolLimits{512, std::chrono::seconds(3), 1};

// A submitted blocking job; join() waits for it once.
template <class T> class Job {
public:
    Job(std::uint64_t id, std::future<T> future) : id_(id), future_(std::move(future)) {}

    std::uint64_t id() const { return id_; }

    // The job's value, or the join-failure text when it threw or was dropped unrun.
    Result<T> join() {
        try {
            if constexpr (std::is_void_v<T>) {
                future_.get();
                return Result<void>();
            } else {
                return Result<T>(future_.get());
            }
        } catch (const std::future_error&) {
            return Err(cancelled_text(id_));
        } catch (...) {
            return Err(panic_text(id_, std::current_exception()));
        }
    }

private:
    std::uint64_t id_;
    std::future<T> future_;
};

class Runtime {
public:
    Runtime() : Runtime(kTaskPoolLimits, kBlockingPoolLimits) {}
    Runtime(PoolLimits tasks, PoolLimits jobs);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    // Does not wait: what runs finishes on its thread and keeps what it captured alive by itself;
    // queued tasks are dropped and queued jobs end with the cancelled text.
    ~Runtime() = default;

    // Queues a task on the task pool; an exception escaping it is swallowed after logging.
    void spawn(std::function<void()> task);

    // Queues a blocking job on the blocking pool.
    template <class F> auto spawn_blocking(F&& work) -> Job<std::invoke_result_t<F>> {
        using T = std::invoke_result_t<F>;
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        const std::uint64_t id = next_id_.fetch_add(1) + 1;
        submit(jobs_, [promise, work = std::forward<F>(work)]() mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    work();
                    promise->set_value();
                } else {
                    promise->set_value(work());
                }
            } catch (...) {
                const std::exception_ptr fault = std::current_exception();
                report_fault(fault);
                promise->set_exception(fault);
            }
        });
        return Job<T>(id, std::move(future));
    }

    // Runs a blocking job on the calling thread and gives what its join() would: for a task that
    // would do nothing but wait for the job, so that the call holds one thread rather than two.
    template <class F> auto run_blocking(F&& work) -> Result<std::invoke_result_t<F>> {
        using T = std::invoke_result_t<F>;
        const std::uint64_t id = next_id_.fetch_add(1) + 1;
        try {
            if constexpr (std::is_void_v<T>) {
                std::forward<F>(work)();
                return Result<void>();
            } else {
                return Result<T>(std::forward<F>(work)());
            }
        } catch (...) {
            const std::exception_ptr fault = std::current_exception();
            report_fault(fault);
            return Err(panic_text(id, fault));
        }
    }

    // Blocks until no task or job runs or waits in a queue; for shutdown and tests.
    void wait_idle();

private:
    struct Activity;

    static void report_fault(const std::exception_ptr& fault);
    void submit(ThreadPool& pool, std::function<void()> work);

    std::atomic<std::uint64_t> next_id_{0};
    std::shared_ptr<Activity> activity_;
    ThreadPool tasks_;
    ThreadPool jobs_;
};

} // namespace tolvex::runtime
