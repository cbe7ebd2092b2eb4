#include "core/runtime.h"

#include "base/logging.h"

#include "json/quoted.h"
#include <stdexcept>
#include <thread>

namespace tolvex::runtime {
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

void Runtime::spawn(std::function<void()> task) {
    run_detached([task = std::move(task)] {
        try {
            task();
        } catch (const std::exception& e) {
            logging::error(logging::kLibTarget, std::string("task failed: ") + e.what());
        } catch (...) {
            logging::error(logging::kLibTarget, "task failed");
        }
    });
}

void Runtime::run_detached(std::function<void()> work) {
    {
        std::lock_guard lock(activity_->mutex);
        ++activity_->running;
    }
    std::thread([activity = activity_, work = std::move(work)]() mutable {
        work();
        work = nullptr; // release captures before reporting idle
        std::lock_guard lock(activity->mutex);
        if (--activity->running == 0)
            activity->idle.notify_all();
    }).detach();
}

void Runtime::wait_idle() {
    std::unique_lock lock(activity_->mutex);
    activity_->idle.wait(lock, [this] { return activity_->running == 0; });
}

} // namespace tolvex::runtime
