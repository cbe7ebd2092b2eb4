#include "core/runtime.h"

#include "base/logging.h"

#include "json/quoted.h"
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace tolvex::runtime {
namespace {

std::atomic<FaultHook> installed_fault_hook{nullptr};

} // namespace

std::string panic_text(std::uint64_t task_id, const std::exception_ptr& fault) {
    const std::string head = "task " + std::to_string(task_id) + " panicked";
    try {
        if (fault)
            std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return head + " with message " + json::quoted(e.what());
    } catch (const std::string& s) {
        return head + " with message " + json::quoted(s);
    } catch (const char* s) {
        return head + " with message " + json::quoted(s);
    } catch (...) {
    }
    return head;
}

std::string cancelled_text(std::uint64_t task_id) {
    return "task " + std::to_string(task_id) + " was cancelled";
}

FaultHook set_fault_hook(FaultHook hook) {
    return installed_fault_hook.exchange(hook);
}

struct Runtime::Activity {
    std::mutex mutex;
    std::condition_variable idle;
    int pending = 0;
};

Runtime::Runtime(PoolLimits tasks, PoolLimits jobs)
    : activity_(std::make_shared<Activity>()), tasks_(tasks), jobs_(jobs) {}

void Runtime::report_fault(const std::exception_ptr& fault) {
    if (const FaultHook hook = installed_fault_hook.load())
        hook(fault);
}

void Runtime::spawn(std::function<void()> task) {
    submit(tasks_, [task = std::move(task)] {
        try {
            task();
        } catch (const std::exception& e) {
            report_fault(std::current_exception());
            logging::error(logging::kLibTarget, std::string("task failed: ") + e.what());
        } catch (...) {
            report_fault(std::current_exception());
            logging::error(logging::kLibTarget, "task failed");
        }
    });
}

void Runtime::submit(ThreadPool& pool, std::function<void()> work) {
    {
        std::lock_guard lock(activity_->mutex);
        ++activity_->pending;
    }
    // Pending until the work has run and its captures are gone, or until it is dropped unrun.
    std::shared_ptr<void> pending(nullptr, [activity = activity_](void*) {
        std::lock_guard lock(activity->mutex);
        if (--activity->pending == 0)
            activity->idle.notify_all();
    });
    pool.submit([pending = std::move(pending), work = std::move(work)]() mutable {
        work();
        work = nullptr;
        pending.reset();
    });
}

void Runtime::wait_idle() {
    std::unique_lock lock(activity_->mutex);
    activity_->idle.wait(lock, [this] { return activity_->pending == 0; });
}

} // namespace tolvex::runtime
