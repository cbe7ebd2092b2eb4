#include "core/guarded.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace tolvex {
namespace {

TEST(Guarded, ExceptionInsideTheLockPoisonsIt) {
    Guarded<int> value(1);
    {
        auto lock = value.lock();
        ASSERT_TRUE(lock);
        **lock = 2;
    }
    EXPECT_FALSE(value.poisoned());
    try {
        auto lock = value.lock();
        **lock = 3;
        throw std::runtime_error("fault while holding the lock");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(value.poisoned());
    EXPECT_FALSE(value.lock().has_value());
}

TEST(Guarded, ExceptionOutsideTheLockLeavesItSound) {
    Guarded<int> value(1);
    try {
        { auto lock = value.lock(); }
        throw std::runtime_error("fault after the lock was released");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(value.lock().has_value());
}

} // namespace
} // namespace tolvex
