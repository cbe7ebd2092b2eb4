#include "engine/waits.h"

#include <memory>
#include <mutex>
#include <thread>

namespace tolvex::engine {
namespace {

std::mutex& sleeper_mutex() {
    static std::mutex m;
    return m;
}

Sleeper& current_sleeper() {
    static Sleeper s;
    return s;
}

} // namespace

void pause(std::chrono::milliseconds duration) {
    Sleeper sleeper;
    {
        std::lock_guard lock(sleeper_mutex());
        sleeper = current_sleeper();
    }
    if (sleeper)
        sleeper(duration);
    else
        std::this_thread::sleep_for(duration);
}

Sleeper set_sleeper(Sleeper sleeper) {
    std::lock_guard lock(sleeper_mutex());
    std::swap(current_sleeper(), sleeper);
    return sleeper;
}

} // namespace tolvex::engine
