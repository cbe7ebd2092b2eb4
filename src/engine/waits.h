#pragma once
// Every fixed wait of the engine control (the checks after an engine start, the stop polls, the
// reconnect and refresh pauses) goes through pause(), so tests and benchmarks can shorten or
// count them. Any thread may call pause(); set_sleeper() is meant for start-up and tests.
// The timing of the engine's start and stop is named here, in the order the steps come.

#include <array>
#include <chrono>
#include <functional>

namespace tolvex::engine {

// The subscription's download gives up after this long.
inline constexpr std::chrono::seconds kSubscriptionTimeout{15};
// Adapters that were reset are given this long to settle.
inline constexpr std::chrono::seconds kAdapterResetWait{1};
// The check for an engine that crashed at once comes after these two waits, 1.5 s in all.
inline constexpr std::array<std::chrono::milliseconds, 2> kCrashCheckWaits{std::chrono::milliseconds(1000),
                                                                           std::chrono::milliseconds(500)};
// The check that the started engine still runs.
inline constexpr std::chrono::seconds kAliveCheckWait{3};
// A stop looks this often whether the engine has ended: up to kGracefulChecks times after the
// break (4 s), then up to kForcedChecks times after the forced end (3 s).
inline constexpr std::chrono::milliseconds kStopPollInterval{100};
inline constexpr int kGracefulChecks = 40;
inline constexpr int kForcedChecks = 30;

using Sleeper = std::function<void(std::chrono::milliseconds)>;

void pause(std::chrono::milliseconds duration);

// Replaces the sleeper (an empty one restores the real sleep) and returns the previous one.
Sleeper set_sleeper(Sleeper sleeper);

} // namespace tolvex::engine
