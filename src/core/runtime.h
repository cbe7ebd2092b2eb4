#pragma once
// The task runtime: asynchronous tasks (one per IPC call of an asynchronous command) and a
// blocking pool for the network and process work those tasks wait on.
// Any thread may spawn. A job that throws ends with the join-failure text instead of a value.

#include "base/result.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

namespace tolvex::runtime {

// "task {id} panicked with message \"...\"", "task {id} panicked" or "task {id} was cancelled".
std::string panic_text(std::uint64_t task_id, const std::exception_ptr& fault);
std::string cancelled_text(std::uint64_t task_id);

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
    Runtime() = default;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    // Does not wait: a task still running keeps what it captured alive by itself.
    ~Runtime() = default;

    // Starts a task on a thread of its own; an exception escaping it is swallowed after logging.
    void spawn(std::function<void()> task);

    // Starts a blocking job on the pool.
    template <class F> auto spawn_blocking(F&& work) -> Job<std::invoke_result_t<F>> {
        using T = std::invoke_result_t<F>;
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        const std::uint64_t id = next_id_.fetch_add(1) + 1;
        run_detached([promise, work = std::forward<F>(work)]() mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    work();
                    promise->set_value();
                } else {
                    promise->set_value(work());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return Job<T>(id, std::move(future));
    }

    // Blocks until no task or job runs; for shutdown and tests.
    void wait_idle();

private:
    void run_detached(std::function<void()> work);

    struct Activity {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
    };

    std::atomic<std::uint64_t> next_id_{0};
    std::shared_ptr<Activity> activity_ = std::make_shared<Activity>();
};

} // namespace tolvex::runtime
