#pragma once
// Guarded<T>: a value behind one mutex that, like a poisoned lock, refuses further use once a
// thread has left a critical section by an exception. Callers decide what a refused lock means.

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace tolvex {

template <class T> class Guarded {
public:
    explicit Guarded(T value = T{}) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    class Lock {
    public:
        explicit Lock(Guarded& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Lock(Lock&& other) noexcept = default;
        ~Lock() {
            if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_)
                owner_->poisoned_ = true;
        }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

    private:
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    // The locked value, or nothing when the lock is poisoned (the mutex is released again).
    std::optional<Lock> lock() {
        Lock guard(*this);
        if (poisoned_)
            return std::nullopt;
        return std::optional<Lock>(std::move(guard));
    }

    bool poisoned() {
        std::lock_guard guard(mutex_);
        return poisoned_;
    }

private:
    std::mutex mutex_;
    T value_;
    bool poisoned_ = false;
};

} // namespace tolvex
