#pragma once
// Every fixed wait of the engine control (the checks after an engine start, the stop polls, the
// reconnect and refresh pauses) goes through pause(), so tests and benchmarks can shorten or
// count them. Any thread may call pause(); set_sleeper() is meant for start-up and tests.

#include <chrono>
#include <functional>

namespace tolvex::singbox {

using Sleeper = std::function<void(std::chrono::milliseconds)>;

void pause(std::chrono::milliseconds duration);

// Replaces the sleeper (an empty one restores the real sleep) and returns the previous one.
Sleeper set_sleeper(Sleeper sleeper);

} // namespace tolvex::singbox
