#include "core/thread_pool.h"

#include "base/logging.h"
#include "platform/memory.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace tolvex::runtime {

struct ThreadPool::State {
    explicit State(PoolLimits l) : limits(l) {}

    const PoolLimits limits;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0;
    std::size_t idle = 0; // threads waiting for work, woken or not
    std::size_t peak_since_release = 0;
    bool closed = false;
};

ThreadPool::ThreadPool(PoolLimits limits) : state_(std::make_shared<State>(limits)) {
    platform::share_allocator_heaps();
}

ThreadPool::~ThreadPool() {
    std::deque<std::function<void()>> dropped; // ends outside the lock: its captures may be anything
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        dropped.swap(state_->queue);
    }
    state_->wake.notify_all();
}

void ThreadPool::serve(const std::shared_ptr<State>& state) {
    const auto has_work = [&state] { return !state->queue.empty() || state->closed; };
    std::unique_lock lock(state->mutex);
    bool ended_idle = false;
    while (!ended_idle) {
        if (!state->queue.empty()) {
            std::function<void()> work = std::move(state->queue.front());
            state->queue.pop_front();
            lock.unlock();
            work();
            work = nullptr; // its captures go before the lock is taken again
            lock.lock();
            continue;
        }
        if (state->closed)
            break;
        ++state->idle;
        if (state->threads <= state->limits.kept_threads) {
            state->wake.wait(lock, has_work);
        } else {
            // A thread beyond the kept ones ends when its wait runs out, unless enough others
            // have ended meanwhile to make it one of the kept.
            const bool woken = state->wake.wait_for(lock, state->limits.keep_alive, has_work);
            ended_idle = !woken && state->threads > state->limits.kept_threads;
        }
        --state->idle;
    }
    --state->threads;
    // Only the threads of a burst end idle. The memory they used goes back each time their number
    // has halved, so that a thread that occasional work keeps alive does not hold it back, and once
    // the last of them has gone; the kept threads' work alone never releases any.
    const bool release = ended_idle && (state->threads <= state->limits.kept_threads ||
                                        state->threads * 2 <= state->peak_since_release);
    if (release)
        state->peak_since_release = state->threads;
    lock.unlock();
    if (release)
        platform::release_free_memory();
}

void ThreadPool::submit(std::function<void()> work) {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(work));
        if (state_->queue.size() <= state_->idle) {
            state_->wake.notify_one();
            return;
        }
        if (state_->threads >= state_->limits.max_threads)
            return;
        ++state_->threads;
        state_->peak_since_release = std::max(state_->peak_since_release, state_->threads);
        try {
            std::thread(serve, state_).detach();
            return;
        } catch (const std::system_error&) {
            // The threads still alive take the queue in turn; with none left it would wait for ever.
            if (--state_->threads == 0)
                dropped.swap(state_->queue);
        }
    }
    logging::error(logging::kLibTarget, dropped.empty()
                                            ? "no thread could be started; the work waits in the queue"
                                            : "no thread could be started; the queued work is dropped");
}

std::size_t ThreadPool::threads() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

} // namespace tolvex::runtime
