#pragma once
// The debug notation that the engine control's log lines use for paths.

#include <string>
#include <string_view>

namespace tolvex::engine {

// In double quotes, with backslashes and double quotes escaped by a backslash.
std::string debug_quoted(std::string_view text);

} // namespace tolvex::engine
