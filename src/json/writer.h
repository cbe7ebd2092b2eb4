#pragma once
// Appending compact JSON tokens to one growing text. Writing cannot fail: a text that is not
// well-formed UTF-8 is written with U+FFFD in place of each ill-formed sequence, so the output
// is always valid JSON. Pure functions, any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvex::json {

// A JSON string: quotation mark and backslash escaped with a backslash, \b \t \n \f \r as short
// escapes, the other characters below U+0020 as \u00xx (lower-case hex), everything else,
// the solidus and non-ASCII characters included, unchanged.
void write_string(std::string& out, std::string_view text);

void write_bool(std::string& out, bool value);
void write_integer(std::string& out, std::int64_t value);
void write_integer(std::string& out, std::uint64_t value);
void write_null(std::string& out);

} // namespace tolvex::json
