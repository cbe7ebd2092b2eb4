#pragma once
// UTF-8 text helpers beyond those of the JSON module: character boundaries, the lower-case
// mapping and percent-decoding. Pure functions, any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvex::text {

// The last character boundary at or before pos, and the first at or after it (pos is clamped to
// the length). The text must be valid UTF-8.
std::size_t floor_char_boundary(std::string_view text, std::size_t pos);
std::size_t ceil_char_boundary(std::string_view text, std::size_t pos);

// The full Unicode lower-case mapping of a UTF-8 text (ill-formed input is made lossy first).
std::string unicode_lowercase(std::string_view text);

// Each "%" with two hex digits after it becomes that byte, everything else stays; the bytes come
// out as UTF-8, each ill-formed sequence replaced by one U+FFFD.
std::string percent_decode(std::string_view text);
// The same for a value of a form, in which a "+" stands for a blank.
std::string form_decode(std::string_view text);

} // namespace tolvex::text
