#pragma once
// Small text helpers of the engine control: line splitting and the debug notation
// that log lines use for paths.

#include <string>
#include <string_view>
#include <vector>

namespace tolvex::singbox {

// Lines end at a line feed; a carriage return before it is dropped; a last line without a line
// feed counts, an empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// In double quotes, with backslashes and double quotes escaped by a backslash.
std::string debug_quoted(std::string_view text);

} // namespace tolvex::singbox
