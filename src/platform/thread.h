#pragma once
// A thread of a chosen stack size and name, run to its end. For work that needs more stack than
// the system gives a thread by default.

#include <cstddef>
#include <functional>
#include <string>

namespace tolvex::platform {

// Runs `body` on a new thread and waits for it; an exception it throws is rethrown here. False
// (and `body` not run) when the thread cannot be created.
bool run_on_thread(std::size_t stack_bytes, const std::string& name, const std::function<void()>& body);

} // namespace tolvex::platform
