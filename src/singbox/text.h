#pragma once
// Small text helpers of the engine control: trimming, line splitting, UTF-8 checks and the
// debug notation that log lines use for paths.

#include <string>
#include <string_view>
#include <vector>

namespace tolvex::singbox {

// Trims ASCII white space at both ends.
std::string_view trim(std::string_view text);

// Lines end at a line feed; a carriage return before it is dropped; a last line without a line
// feed counts, an empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Each ill-formed sequence (its maximal invalid prefix) replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The longest prefix of at most max_bytes that does not end inside a UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// In double quotes, with backslashes and double quotes escaped by a backslash.
std::string debug_quoted(std::string_view text);

// ASCII letters compared without regard to case.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

} // namespace tolvex::singbox
