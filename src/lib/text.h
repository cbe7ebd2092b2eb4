#pragma once
// UTF-8 text helpers shared by the shell's readers and writers. Pure functions, any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvex::text {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 with each ill-formed sequence (its maximal invalid prefix) replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The last character boundary at or before pos, and the first at or after it (pos is clamped to
// the length). The text must be valid UTF-8.
std::size_t floor_char_boundary(std::string_view text, std::size_t pos);
std::size_t ceil_char_boundary(std::string_view text, std::size_t pos);

// The text without Unicode white space (the White_Space property) at both ends.
std::string_view trim_unicode_space(std::string_view text);

// The full Unicode lower-case mapping of a UTF-8 text (ill-formed input is made lossy first).
std::string unicode_lowercase(std::string_view text);

} // namespace tolvex::text
